#!/usr/bin/python3
"""candidate-db against the sqlite3 shell, whole processes, in one run.

  import: `candidate-db import FILE --folder DIR` of 100,000 rows into a new empty store,
          against `sqlite3 DB ".import --csv --skip 1 FILE tblCandidate"` of the same file
          into another new store made the same way (candidate-db init).
  export: `candidate-db export - --folder DIR` of a 1,000,000-row store to /dev/null, against
          `sqlite3 -csv -header DB "SELECT * FROM tblCandidate ORDER BY rowid"` of the same file.

Each pair runs in turns, the order swapped every round; wall time, CPU time (user and system)
and peak resident memory (ru_maxrss) of each process, from wait4; the figures are medians over
the rounds. On a shared, busy machine the wall times carry the others' load, the CPU times far
less: both are printed.
The tool's per-row report goes to /dev/null, as the officer would send it to a file.

  bench/officer_cli_bench.py TOOL [--rounds N] [--work DIR] [--xlsx]
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HEADER = ("ss_no,first_name,last_name,birth_date,sex,h_addr1,h_city,h_st,h_zip,h_phone,f_phone,o_phone,race,"
          "o_name,o_addr1,o_city,o_st,o_zip,cur_pos,juris,ty_org,stat,cur_years,email")


def letters(n):
    """A number written in letters (names take no digits): 12 -> "bc"."""
    return "".join("abcdefghij"[int(d)] for d in str(n))


def row(i):
    """A registration the import takes, every value quoted as an export writes texts."""
    number = "%03d-%02d-%04d" % (100 + i // 1000000 % 800, i // 10000 % 100, i % 10000)
    values = [number, "First" + letters(i % 997), "Last" + letters(i % 1009), "%02d/%02d/19%02d" % (1 + i % 12, 1 + i % 28,
              40 + i % 50), "F" if i % 2 else "M", "%d Main Street" % (i % 500), "Springfield", "VA", "22150-####",
              "703 555-%04d" % (i % 10000), "### ###-####", "### ###-####", str(i % 5), "County Fire",
              "2 Station Road", "Fairfax", "VA", "22030-1234", "173", str(i % 4), str(i % 3), str(i % 5), "12",
              "trainee%d@example.org" % i]
    return ",".join('"%s"' % v for v in values)


def write_csv(path, count):
    with open(path, "w", newline="") as out:
        out.write(HEADER + "\r\n")
        for i in range(count):
            out.write(row(i) + "\r\n")


def run(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL):
    """Wall seconds, CPU seconds and peak resident MB of one process."""
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=stdout, stderr=stderr)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    process.returncode = os.waitstatus_to_exitcode(status)
    if process.returncode not in (0, 1):
        sys.exit("%s failed with %d" % (" ".join(argv), process.returncode))
    return seconds, usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024.0


def new_store(tool, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([tool, "init", folder], check=True, stdout=subprocess.DEVNULL)
    return os.path.join(folder, "dbLocal.mdb")


def pair(name, ours, theirs, rounds):
    """Runs the two sides in turns; returns the medians."""
    results = {"ours": [], "theirs": []}
    for k in range(rounds):
        order = [("ours", ours), ("theirs", theirs)]
        if k % 2:
            order.reverse()
        for side, make in order:
            results[side].append(make())
    med = {side: tuple(statistics.median(x[i] for x in r) for i in range(3)) for side, r in results.items()}
    wall = [o[0] / t[0] for o, t in zip(results["ours"], results["theirs"])]
    cpu = [o[1] / t[1] for o, t in zip(results["ours"], results["theirs"])]
    print("%-7s candidate-db %.2f s wall, %.2f s CPU, %.1f MB | sqlite3 %.2f s wall, %.2f s CPU, %.1f MB | "
          "ratio wall %.2f (rounds %s), CPU %.2f (rounds %s), memory %.2f (median of %d)"
          % (name, med["ours"][0], med["ours"][1], med["ours"][2], med["theirs"][0], med["theirs"][1],
             med["theirs"][2], statistics.median(wall), ", ".join("%.2f" % r for r in wall), statistics.median(cpu),
             ", ".join("%.2f" % r for r in cpu), med["ours"][2] / med["theirs"][2], rounds))
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default=None)
    parser.add_argument("--import-rows", type=int, default=100000)
    parser.add_argument("--export-rows", type=int, default=1000000)
    parser.add_argument("--xlsx", action="store_true", help="also the xlsx export of the import's 100,000 rows")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="officer-cli-bench-")
    os.makedirs(work, exist_ok=True)
    small = os.path.join(work, "import-%d.csv" % args.import_rows)
    big = os.path.join(work, "export-%d.csv" % args.export_rows)
    if not os.path.exists(small):
        write_csv(small, args.import_rows)
    if not os.path.exists(big):
        write_csv(big, args.export_rows)
    sqlite3 = shutil.which("sqlite3")
    ours_dir, theirs_dir = os.path.join(work, "ours"), os.path.join(work, "theirs")

    def ours_import():
        new_store(args.tool, ours_dir)
        return run([args.tool, "import", small, "--folder", ours_dir])

    def theirs_import():
        db = new_store(args.tool, theirs_dir)
        return run([sqlite3, db, ".import --csv --skip 1 %s tblCandidate" % small])

    pair("import", ours_import, theirs_import, args.rounds)

    export_dir = os.path.join(work, "store-%d" % args.export_rows)
    export_db = os.path.join(export_dir, "dbLocal.mdb")
    if not os.path.exists(export_db):
        new_store(args.tool, export_dir)
        subprocess.run([sqlite3, export_db, ".import --csv --skip 1 %s tblCandidate" % big], check=True)
    with open(os.devnull, "w") as null:
        pair("export", lambda: run([args.tool, "export", "-", "--folder", export_dir], stdout=null),
             lambda: run([sqlite3, "-csv", "-header", export_db, "SELECT * FROM tblCandidate ORDER BY rowid"],
                         stdout=null),
             args.rounds)

    if args.xlsx:
        times = []
        for _ in range(args.rounds):
            new_store(args.tool, ours_dir)
            subprocess.run([args.tool, "import", small, "--folder", ours_dir], check=True, stderr=subprocess.DEVNULL)
            target = os.path.join(work, "store.xlsx")
            if os.path.exists(target):
                os.remove(target)
            times.append(run([args.tool, "export", "--format", "xlsx", target, "--folder", ours_dir]))
        print("xlsx    candidate-db export --format xlsx of %d rows: %.2f s wall, %.2f s CPU, %.1f MB peak (median "
              "of %d), a file of %.1f MB"
              % (args.import_rows, statistics.median(t[0] for t in times), statistics.median(t[1] for t in times),
                 statistics.median(t[2] for t in times), args.rounds, os.path.getsize(target) / 1e6))


if __name__ == "__main__":
    main()

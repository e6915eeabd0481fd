#!/usr/bin/python3
"""candidate-db report against the sqlite3 shell's GROUP BY, whole processes, in one run.

  `candidate-db report --by juris --by ty_org --by stat --format csv --folder DIR` of a store of
  N registrations (1,000,000 by default), against
  `sqlite3 DB "SELECT juris, count(*) FROM tblCandidate GROUP BY juris; ..."` with the same three
  GROUP BY statements on the same file. The report does those three statements too (one per
  table) and then its own work: the meanings, the suppression, the output.

Runs in turns, the order swapped every round; wall and CPU time (user and system) from wait4;
medians over the rounds. On a shared, busy machine the wall times carry the others' load, the
CPU times far less: both are printed.

  bench/report_bench.py TOOL [--rows N] [--rounds N] [--work DIR]
"""
import argparse
import os
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile
import time

COLUMNS = ("ss_no,first_name,last_name,birth_date,sex,h_addr1,h_city,h_st,h_zip,h_phone,f_phone,o_phone,race,"
           "o_name,o_addr1,o_city,o_st,o_zip,cur_pos,juris,ty_org,stat,cur_years,email").split(",")
STATES = ["VA", "MD", "DC", "PA", "NY", "CA", "TX", "FL"]
POSITIONS = ["173", "174", "184", "202", "212", "000", "251", "154"]


def letters(n):
    """A number written in letters (names take no digits): 12 -> "bc"."""
    return "".join("abcdefghij"[int(d)] for d in str(n))


def row(i):
    number = "%03d-%02d-%04d" % (100 + i // 1000000 % 800, i // 10000 % 100, i % 10000)
    return (number, "First" + letters(i % 997), "Last" + letters(i % 1009), "%02d/%02d/19%02d" % (1 + i % 12, 1 + i % 28,
            40 + i % 50), "F" if i % 2 else "M", "%d Main Street" % (i % 500), "Springfield", STATES[i % 8],
            "22150-####", "703 555-%04d" % (i % 10000), "### ###-####", "### ###-####", str(i % 6), "County Fire",
            "2 Station Road", "Fairfax", STATES[i * 7 % 8], "22030-1234", POSITIONS[i * 3 % 8], str(i * 13 % 10),
            str(i % 5), str(i * 7 % 5), "12", "trainee%d@example.org" % i)


def run(argv, stdout=subprocess.DEVNULL):
    start = time.perf_counter()
    process = subprocess.Popen(argv, stdout=stdout, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(process.pid, 0)
    seconds = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit("%s failed: %s" % (" ".join(argv), process.stderr.read().decode()))
    return seconds, usage.ru_utime + usage.ru_stime


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--rows", type=int, default=1000000)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--work", default=None)
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="report-bench-")
    folder = os.path.join(work, "store-%d" % args.rows)
    db = os.path.join(folder, "dbLocal.mdb")
    if not os.path.exists(db):
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        subprocess.run([args.tool, "init", folder], check=True, stdout=subprocess.DEVNULL)
        connection = sqlite3.connect(db)
        connection.executemany("INSERT INTO tblCandidate (%s) VALUES (%s)" % (",".join(COLUMNS), ",".join("?" * 24)),
                               (row(i) for i in range(args.rows)))
        connection.commit()
        connection.close()
    shell = shutil.which("sqlite3")
    if not shell:
        sys.exit("the sqlite3 shell is not installed (Debian's sqlite3)")
    statements = " ".join("SELECT %s, count(*) FROM tblCandidate GROUP BY %s;" % (c, c)
                          for c in ("juris", "ty_org", "stat"))
    ours = [args.tool, "report", "--by", "juris", "--by", "ty_org", "--by", "stat", "--format", "csv", "--folder",
            folder]
    theirs = [shell, "-csv", db, statements]
    results = {"ours": [], "theirs": []}
    for k in range(args.rounds):
        order = [("ours", ours), ("theirs", theirs)]
        if k % 2:
            order.reverse()
        for side, argv in order:
            results[side].append(run(argv))
    med = {side: (statistics.median(r[0] for r in runs), statistics.median(r[1] for r in runs))
           for side, runs in results.items()}
    wall = [o[0] / t[0] for o, t in zip(results["ours"], results["theirs"])]
    cpu = [o[1] / t[1] for o, t in zip(results["ours"], results["theirs"])]
    print("report of %d rows by juris, ty_org, stat: candidate-db %.2f s wall, %.2f s CPU | sqlite3 %.2f s wall, "
          "%.2f s CPU | ratio wall %.2f (rounds %s), CPU %.2f (rounds %s)"
          % (args.rows, med["ours"][0], med["ours"][1], med["theirs"][0], med["theirs"][1], statistics.median(wall),
             ", ".join("%.2f" % r for r in wall), statistics.median(cpu), ", ".join("%.2f" % r for r in cpu)))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A station's look-ups while the officer imports into its file, whole processes.

`candidate-db init DIR --sample`, then `candidate-db import FILE --folder DIR` of ROWS rows
(the rows of officer_cli_bench.py) while this process looks the sample trainee up on a
connection of its own every 10 ms, as a station reads (a busy timeout of 5 s, the store's). It
prints how long the import took, how many look-ups were made, the longest one, how many waited
more than 100 ms and how many failed, and the peak resident memory (ru_maxrss) of the same
import run again with no reader.

SQLite writes a transaction's changed pages into the file before it commits once they outgrow
its page cache, and takes the file's exclusive lock to do so: from then until the commit no
reader gets in.

  bench/import_readers.py TOOL [--rows N] [--rounds N] [--work DIR]
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from officer_cli_bench import write_csv  # noqa: E402


def one_import(tool, folder, csv):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    subprocess.run([tool, "init", folder, "--sample"], stdout=subprocess.DEVNULL, check=True)
    db = sqlite3.connect(os.path.join(folder, "dbLocal.mdb"), timeout=5.0, isolation_level=None)
    number = db.execute("SELECT ss_no FROM tblCandidate LIMIT 1").fetchone()[0]
    start = time.perf_counter()
    process = subprocess.Popen([tool, "import", csv, "--folder", folder], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    waits = []
    failed = 0
    while process.poll() is None:
        asked = time.perf_counter()
        try:
            db.execute("SELECT first_name FROM tblCandidate WHERE ss_no = ?", (number,)).fetchone()
        except sqlite3.OperationalError:
            failed += 1
        waits.append(time.perf_counter() - asked)
        time.sleep(0.01)
    seconds = time.perf_counter() - start
    db.close()
    return seconds, waits, failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--rows", type=int, default=100000)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--work")
    args = parser.parse_args()
    work = args.work or tempfile.mkdtemp(prefix="import-readers-")
    os.makedirs(work, exist_ok=True)
    csv = os.path.join(work, "import-%d.csv" % args.rows)
    if not os.path.exists(csv):
        write_csv(csv, args.rows)
    for _ in range(args.rounds):
        seconds, waits, failed = one_import(args.tool, os.path.join(work, "station"), csv)
        folder = os.path.join(work, "memory")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        subprocess.run([args.tool, "init", folder], stdout=subprocess.DEVNULL, check=True)
        process = subprocess.Popen([args.tool, "import", csv, "--folder", folder], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        _, _, usage = os.wait4(process.pid, 0)
        print("%d rows: import %.2f s, %d look-ups, longest %.0f ms, %d over 100 ms, %d failed; import's peak "
              "memory %.1f MB" % (args.rows, seconds, len(waits), max(waits) * 1e3, sum(w > 0.1 for w in waits),
                                  failed, usage.ru_maxrss / 1024.0))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Turns the JSON of store_bench and widget_bench into one table (Markdown) and, with
--readme, writes it into bench/README.md between the bench-table markers.

Every value is the median over the repetitions of one run. A figure and its reference come
from the same benchmark, measured in alternating batches; a ratio is the median of the
repetitions' ratios."""

import argparse
import json
import re
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def load(path):
    with open(path) as f:
        data = json.load(f)
    medians = {}
    for b in data["benchmarks"]:
        if b.get("aggregate_name") != "median":
            continue
        if b.get("error_occurred"):
            sys.exit(f"benchmark {b['run_name']} failed: {b.get('error_message')}")
        name = re.sub(r"/(min_time|iterations|repeats):[^/]*|/(real|manual)_time", "", b["run_name"])
        medians[name] = b
    return data["context"], medians


def seconds(bench, clock):
    return bench[clock] * UNIT_NS[bench["time_unit"]] * 1e-9


def fmt_time(s):
    if s >= 1e-3:
        return f"{s * 1e3:.2f} ms"
    return f"{s * 1e6:.1f} µs"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--store", required=True)
    parser.add_argument("--widgets", required=True)
    parser.add_argument("--memory-kb", type=int, required=True)
    parser.add_argument("--server")
    parser.add_argument("--machine", default="")
    parser.add_argument("--readme")
    args = parser.parse_args()

    context, store = load(args.store)
    _, widgets = load(args.widgets)

    def met(ok):
        return "yes" if ok else "**no**"

    rows = []
    # Look-ups are CPU work (the file sits in the page cache): CPU time, kernel time included.
    sizes = store["pair_found_sizes"]
    found = {1000: sizes["found_1k_us"] * 1e-6, 100000: sizes["found_100k_us"] * 1e-6,
             1000000: sizes["found_1M_us"] * 1e-6}
    rows.append(["`found`, 1,000 rows (CPU)", fmt_time(found[1000]), "itself", "1.00", "", ""])
    r = sizes["ratio_100k_to_1k"]
    rows.append(["`found`, 100,000 rows (CPU)", fmt_time(found[100000]),
                 f"`found`, 1,000 rows: {fmt_time(found[1000])}", f"{r:.2f}", "", ""])
    r = sizes["ratio_1M_to_1k"]
    rows.append(["`found`, 1,000,000 rows (CPU)", fmt_time(found[1000000]),
                 f"`found`, 1,000 rows: {fmt_time(found[1000])}", f"{r:.2f}", "≤ 1.5", met(r <= 1.5)])
    pair = store["pair_found_bare"]
    r = pair["ratio"]
    rows.append(["`found`, 1,000,000 rows (CPU)", fmt_time(pair["found_us"] * 1e-6),
                 "bare prepared `SELECT … WHERE ss_no = ?`, 24 columns read: "
                 f"{fmt_time(pair['bare_us'] * 1e-6)}", f"{r:.2f}", "≤ 2", met(r <= 2)])
    pair = store["pair_found_scan"]
    r = pair["times_faster"]
    rows.append(["`found`, 1,000,000 rows (CPU)", fmt_time(pair["found_us"] * 1e-6),
                 f"sequential scan of all rows comparing `ss_no`: {fmt_time(pair['scan_ms'] * 1e-3)}",
                 f"{r:,.0f} × faster", "≥ 1,000 × faster", met(r >= 1000)])

    # The file's look-up (a plain read that writes nothing) against the bare SELECT and a full scan,
    # all three in one loop on one file.
    for count, label in ((100000, "100,000"), (1000000, "1,000,000")):
        pair = store.get(f"pair_file_lookup/rows:{count}")
        if not pair:
            continue
        r = pair["ratio_to_bare"]
        rows.append([f"file look-up as a station makes it (`found`, writes nothing), {label} rows (CPU)",
                     fmt_time(pair["found_us"] * 1e-6),
                     f"bare prepared `SELECT` of the same row, 24 columns read: {fmt_time(pair['bare_us'] * 1e-6)}",
                     f"{r:.2f}", "≤ 2", met(r <= 2)])
        r = pair["scan_times_found"]
        rows.append([f"… the same look-up against a full scan of the {label} rows (CPU)",
                     fmt_time(pair["found_us"] * 1e-6),
                     f"sequential scan of all rows comparing `ss_no`: {fmt_time(pair['scan_ms'] * 1e-3)}",
                     f"{r:,.0f} × faster", "≥ 1,000 × faster", met(r >= 1000)])

    # The saves wait for the disk: wall-clock time.
    pair = store["pair_save"]
    r = pair["ratio"]
    rows.append(["durable save of a changed registration (delete + insert, 100,000 rows, wall)",
                 fmt_time(pair["save_ms"] * 1e-3),
                 f"the same two statements in one bare transaction: {fmt_time(pair['bare_ms'] * 1e-3)}", f"{r:.2f}",
                 "≤ 1.3", met(r <= 1.3)])

    if args.server:
        _, server = load(args.server)
        # On the server a look-up is mostly its round trip on loopback: wall-clock time.
        pair = server["pair_server_found_bare"]
        r = pair["ratio"]
        rows.append(["server: `found`, 100,000 rows (loopback, wall)", fmt_time(pair["found_us"] * 1e-6),
                     "bare prepared libpq `SELECT` of the same row, 24 columns read: "
                     f"{fmt_time(pair['bare_us'] * 1e-6)}", f"{r:.2f}", "≤ 1.5", met(r <= 1.5)])
        pair = server["pair_server_save"]
        r = pair["ratio"]
        rows.append(["server: durable save of a changed registration (lock, delete, insert; wall)",
                     fmt_time(pair["save_ms"] * 1e-3),
                     f"the same statements, prepared, in one bare libpq transaction: {fmt_time(pair['bare_ms'] * 1e-3)}",
                     f"{r:.2f}", "≤ 1.3", met(r <= 1.3)])
        if "pair_server_protocol" in server:
            pr = server["pair_server_protocol"]
            r = pr["lookup_ratio"]
            rows.append(["server: look-up through the station's protocol (ask: count, audit entry, commit; then "
                         "answer; the table's owner; wall)", fmt_time(pr["lookup_protocol_us"] * 1e-6),
                         "the same statements run directly by the table's owner (the request's `INSERT` with its "
                         "count query and the entry, committed in one round trip; then the `SELECT`): "
                         f"{fmt_time(pr['lookup_direct_us'] * 1e-6)}", f"{r:.2f}", "≤ 1.5", met(r <= 1.5)])
            r = pr["lookup_station_ratio"]
            rows.append(["… the same look-up by a station's own login role, whose requests are counted (wall)",
                         fmt_time(pr["lookup_station_us"] * 1e-6),
                         f"the direct statements as above: {fmt_time(pr['lookup_direct_us'] * 1e-6)}", f"{r:.2f}",
                         "", ""])
            r = pr["lookup_protocol_us"] / pr["lookup_select_us"]
            rows.append(["… what the count and the trail cost a look-up: the protocol (wall)",
                         fmt_time(pr["lookup_protocol_us"] * 1e-6),
                         f"the direct `SELECT` alone, which writes nothing: {fmt_time(pr['lookup_select_us'] * 1e-6)}",
                         f"{r:.1f}", "", ""])
            r = pr["save_ratio"]
            rows.append(["server: durable save through the station's protocol (`candidate_save`: request and row "
                         "checks, row lock, delete, insert, audit entry; wall)", fmt_time(pr["save_protocol_ms"] * 1e-3),
                         "the row lock, delete, insert and audit entry run directly by the table's owner in one "
                         f"transaction, one round trip: {fmt_time(pr['save_direct_ms'] * 1e-3)}", f"{r:.2f}", "≤ 1.3",
                         met(r <= 1.3)])
            r = pr["save_ratio_checked"]
            rows.append(["… the same save through the protocol, against direct statements that also check (wall)",
                         fmt_time(pr["save_protocol_ms"] * 1e-3),
                         "the same with the row's check (`candidate_row_faults`) and the read of the stored row: "
                         f"{fmt_time(pr['save_direct_checked_ms'] * 1e-3)}", f"{r:.2f}", "", ""])
        if "server_lookup_300k_no_statistics" in server:
            cold = server["server_lookup_300k_no_statistics"]
            rows.append(["server: the number's first row read in 300,000 rows loaded at once, no statistics (wall)",
                         fmt_time(cold["first_row_us"] * 1e-6),
                         f"the station's whole look-up (count, entry, commit): {fmt_time(cold['found_us'] * 1e-6)}",
                         "", "< 1 ms", met(cold["first_row_us"] < 1000)])
        many = server["server_50_stations"]
        rows.append(["server: 50 stations at once (threads, each with its own login role, 20 of them on 3 shared "
                     "numbers; each save after its look-up), 99th-percentile save "
                     f"(own numbers only: {many['own_p99_ms']:.1f} ms; median {many['p50_ms']:.1f} ms; "
                     f"{many.get('overtaken', 0):.0f} saves refused because another station had saved the number "
                     "since the look-up; saves seen waiting on another station's look-up: "
                     f"{many.get('saves_waited_on_lookup', 0):.0f}, "
                     f"{many.get('saves_waited_on_lookup_extension', 0):.0f} of them on a table's extension; "
                     f"behind a look-up held open: {many.get('waited_on_open_lookup', 0):.0f} of 50)",
                     f"{many['p99_ms']:.1f} ms", f"{many['saves_per_s']:.0f} saves/s", "", "≤ 20 ms",
                     met(many["p99_ms"] <= 20)])
        few = server["sqlite_8_stations"]
        rows.append(["SQLite: 8 stations on one shared file, the same work, 99th-percentile save "
                     f"(own numbers only: {few['own_p99_ms']:.1f} ms; median {few['p50_ms']:.1f} ms)",
                     f"{few['p99_ms']:.1f} ms", f"{few['saves_per_s']:.0f} saves/s", "", "", ""])

    key = widgets["keystroke_no_match"]
    cpu = key["cpu_us_per_key"] * 1e-6
    release = key["release_cpu_us_per_key"] * 1e-6
    rows.append(["one keystroke in `txtcur_pos`, no match, 288 entries scanned: completion and applying it to the "
                 "combo box (the key release, CPU)", fmt_time(release), "", "", "≤ 20 µs", met(release <= 20e-6)])
    rows.append(["… the whole keystroke, Qt's own handling of the key press included (CPU)",
                 fmt_time(cpu), "", "", "", ""])
    repaints = key["repaints_per_key"]
    rows.append(["repaints per keystroke (paint events: line edit "
                 f"{key['edit_paints_per_key']:.2f}, combo box {key['combo_paints_per_key']:.2f})",
                 f"{repaints:.2f}", "", "", "exactly 1", met(abs(repaints - 1) < 1e-9
                                                             and abs(key['edit_paints_per_key'] - 1) < 1e-9)])
    first = seconds(widgets["first_paint"], "real_time")
    rows.append(["constructing `usrLogin` and showing it until the first paint (warm, offscreen, wall)",
                 fmt_time(first), "", "", "≤ 20 ms", met(first <= 20e-3)])
    ok = seconds(widgets["ok_to_panel"], "real_time")
    rows.append(["`cmdOKSocial` to the painted `pctRegStudent`, 100,000 rows (wall)", fmt_time(ok), "", "", "", ""])
    if "pair_trainee_file_server" in widgets:
        t = widgets["pair_trainee_file_server"]
        for step, what, screen in (("ok", "OK", "the found-trainee panel"), ("save", "Save", "the finished screen")):
            for trainee, when in (("first", "the first trainee of a new process"),
                                  ("next", "the next trainee, a new control in the same process")):
                r = t[f"{step}_ratio_server_{trainee}"]
                goal, ok = ("≤ 2", met(r <= 2)) if step == "ok" else ("", "")
                rows.append([f"{what} to {screen} painted, TLS server (verify-full, scram-sha-256), {when} (wall)",
                             fmt_time(t[f"{step}_server_{trainee}_ms"] * 1e-3),
                             f"the local file: {fmt_time(t[f'{step}_file_{trainee}_ms'] * 1e-3)}; the server with "
                             f"OK connecting (as before): {fmt_time(t[f'{step}_server_at_ok_{trainee}_ms'] * 1e-3)}",
                             f"{r:.2f}", goal, ok])
    mb = args.memory_kb / 1024
    rows.append(["peak resident memory of the demo host showing the form (VmHWM)", f"{mb:.1f} MB", "", "", "≤ 50 MB",
                 met(mb <= 50)])

    header = ["Figure", "Value", "Reference in the same run", "Ratio", "Goal", "Met?"]
    lines = ["| " + " | ".join(header) + " |", "|" + "|".join("---" for _ in header) + "|"]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    table = "\n".join(lines)
    machine = [args.machine] if args.machine else []
    machine += [f"{key} {context[key]}" for key in ("Qt", "SQLite") if key in context]
    machine.append(context.get("date", "")[:10])
    table = "Machine: " + "; ".join(m for m in machine if m) + ".\n\n" + table
    print(table)

    if args.readme:
        with open(args.readme) as f:
            text = f.read()
        begin, end = "<!-- bench-table:begin -->", "<!-- bench-table:end -->"
        if begin not in text or end not in text:
            sys.exit(f"{args.readme} has no {begin} ... {end} section")
        head, rest = text.split(begin, 1)
        _, tail = rest.split(end, 1)
        with open(args.readme, "w") as f:
            f.write(head + begin + "\n" + table + "\n" + end + tail)


if __name__ == "__main__":
    main()

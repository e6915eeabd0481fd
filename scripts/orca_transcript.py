"""Runs Orca itself against the demo host and writes what Orca says at each step of two paths:
a new trainee's registration, from the number to the finished screen, and a registered
trainee's, who views the stored registration, changes it and saves. For a person to read;
not part of CI (the end-to-end test tests/e2e/orca_e2e_test.py holds Orca to what matters).

Run through scripts/orca-transcript.sh, which gives it a D-Bus session of its own. Orca's
speech is taken from its debug log (tests/e2e/orca_speech.py).
"""

import argparse
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from a11y_desktop import Desktop  # noqa: E402
from orca_speech import Orca, now  # noqa: E402

# Each path: each step is (what the trainee does, the keys or text).
NEW_TRAINEE = [
    ("Tab to OK", ("key", "Tab")),
    ("Space: OK, with nothing typed", ("key", "space")),
    ("Type the number 987654321", ("type", "987654321")),
    ("Tab to OK", ("key", "Tab")),
    ("Space: OK", ("key", "space")),
    ("Space: Register", ("key", "space")),
    ("First name: type Ann, Enter", ("fill", "Ann")),
    ("Last name: type Smith, Enter", ("fill", "Smith")),
    ("Birthday: type 04151980, Enter", ("fill", "04151980")),
    ("Sex: left empty, Enter", ("fill", "")),
    ("Race: type h (completes Hispanic), Enter", ("fill", "h")),
    ("Street Name: type 12 Main Street, Enter", ("fill", "12 Main Street")),
    ("City: type Springfield, Enter", ("fill", "Springfield")),
    ("State: type md, Enter", ("fill", "md")),
    ("Zip: type 20850, Enter", ("fill", "20850")),
    ("Phone Number: type 3015551234, Enter", ("fill", "3015551234")),
    ("Fax: Enter", ("fill", "")),
    ("email: type ann@example.org, Enter (the form scrolls to its end)", ("fill", "ann@example.org")),
    ("Tab through the organisation's fields to Save", ("keys", ["Tab"] * 12)),
    ("Space: Save (the sex is missing)", ("key", "space")),
    ("Return: OK on the message", ("key", "Return")),
    ("Type f", ("type", "f")),
    ("Shift+Tab back to the top of the form", ("keys", ["shift+Tab"] * 3)),
    ("Tab on to Save", ("keys", ["Tab"] * 24)),
    ("Space: Save", ("key", "space")),
]

REGISTERED_TRAINEE = [
    ("Type the sample trainee's number 123456789", ("type", "123456789")),
    ("Tab to OK", ("key", "Tab")),
    ("Space: OK", ("key", "space")),
    ("Space: View Registration", ("key", "space")),
    ("Tab to Last name", ("key", "Tab")),
    ("Tab on to Race, a read-only pick list", ("keys", ["Tab"] * 3)),
    ("Down on Race (changes nothing)", ("key", "Down")),
    ("Tab on to the home city", ("keys", ["Tab"] * 2)),
    ("Tab on to the organisation's city", ("keys", ["Tab"] * 8)),
    ("Tab on to Make Changes", ("keys", ["Tab"] * 9)),
    ("Space: Make Changes", ("key", "space")),
    ("Return: OK on the message", ("key", "Return")),
    ("Type Janet over the first name", ("type", "Janet")),
    ("Tab on to Save", ("keys", ["Tab"] * 24)),
    ("Space: Save", ("key", "space")),
    ("Space: the host's Continue", ("key", "space")),
]

PATHS = {"new": ("A new trainee registers", NEW_TRAINEE),
         "registered": ("A registered trainee views, changes and saves", REGISTERED_TRAINEE)}


def run_path(args, path, title, steps_to_take):
    desktop = Desktop(args.host, args.candidate_db)
    orca = []
    steps = []

    def start_orca(d):
        orca.append(Orca(d))
        steps.append((now(), "Start: the host's window opens, the focus in the number field"))

    try:
        desktop.start(listen=False, before_host=start_orca)
        time.sleep(args.pause * 2)
        for step, (kind, value) in steps_to_take:
            steps.append((now(), step))
            if kind == "type":
                desktop.type(value)
            elif kind == "key":
                desktop.key(value)
            elif kind == "keys":
                for key in value:
                    desktop.key(key)
                    time.sleep(0.3)
            elif kind == "fill":
                desktop.type(value)
                time.sleep(0.3)
                desktop.key("Return")
            time.sleep(args.pause)
        orca[0].stop()
        said = orca[0].speech()
        print("# " + title)
        for index, (start, step) in enumerate(steps):
            end = steps[index + 1][0] if index + 1 < len(steps) else float("inf")
            print("== " + step)
            for when, line in said:
                if start <= when < end:
                    print("   Orca: " + line)
        print()
        if args.keep_log:
            name = args.keep_log if len(args.paths) == 1 else "%s.%s" % (args.keep_log, path)
            with open(orca[0].log, errors="replace") as src, open(name, "w") as dst:
                dst.write(src.read())
    finally:
        if orca:
            orca[0].stop()
        desktop.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--candidate-db", required=True)
    parser.add_argument("--pause", type=float, default=2.0, help="seconds to wait for Orca after each step")
    parser.add_argument("--path", dest="paths", action="append", choices=sorted(PATHS),
                        help="the path to walk (may be given twice); both when not given")
    parser.add_argument("--keep-log", help="copy Orca's whole debug log here (one per path, suffixed)")
    args = parser.parse_args()
    args.paths = args.paths or ["new", "registered"]
    for path in args.paths:
        title, steps = PATHS[path]
        run_path(args, path, title, steps)


if __name__ == "__main__":
    main()

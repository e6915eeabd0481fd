"""Runs Orca itself against the demo host and writes what Orca says at each step of one
registration, from the number to the finished screen. For a person to read; not part of CI.

Run through scripts/orca-transcript.sh, which gives it a D-Bus session of its own. Orca's
speech is taken from its debug log (the lines "SPEECH OUTPUT: '...'"), which Orca writes
whether or not a speech synthesiser is installed.
"""

import argparse
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from a11y_desktop import Desktop, Failure  # noqa: E402

SPEECH = re.compile(r"SPEECH OUTPUT: '(.*)'")

# One registration: each step is (what the trainee does, the keys or text).
STEPS = [
    ("Type the number 987654321", ("type", "987654321")),
    ("Tab to OK", ("key", "Tab")),
    ("Space: OK", ("key", "space")),
    ("Space: Register", ("key", "space")),
    ("First Name: type Ann, Enter", ("fill", "Ann")),
    ("Last Name: type Smith, Enter", ("fill", "Smith")),
    ("Birthday: type 04151980, Enter", ("fill", "04151980")),
    ("Sex: type f, Enter", ("fill", "f")),
    ("Race: type h (completes Hispanic), Enter", ("fill", "h")),
    ("Street Name: type 12 Main Street, Enter", ("fill", "12 Main Street")),
    ("City: type Springfield, Enter", ("fill", "Springfield")),
    ("State: type md, Enter", ("fill", "md")),
    ("Zip: type 20850, Enter", ("fill", "20850")),
    ("Phone Number: type 3015551234, Enter", ("fill", "3015551234")),
    ("Fax: Enter", ("fill", "")),
    ("email: type ann@example.org, Enter (the form scrolls to its end)", ("fill", "ann@example.org")),
    ("Org. Name: Tab", ("key", "Tab")),
    ("Street Name (organisation): Shift+Tab back", ("key", "shift+Tab")),
    ("Tab on to Position", ("keys", ["Tab"] * 6)),
    ("Tab to Years in position", ("key", "Tab")),
    ("Tab on to Quit", ("keys", ["Tab"] * 4)),
    ("Tab to Save", ("key", "Tab")),
    ("Space: Save", ("key", "space")),
]


class Orca:
    def __init__(self, desktop):
        self.log = os.path.join(desktop.dir, "orca-debug.out")
        home = os.path.join(desktop.dir, "orca-home")
        os.makedirs(home, exist_ok=True)
        env = desktop.env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                          XDG_CONFIG_HOME=os.path.join(home, "config"), GTK_A11Y="atspi")
        self.process = desktop.start_program(["orca", "--replace", "--debug-file=" + self.log], "orca.log", env)
        self.read = 0
        # Orca has started once it listens to the accessibility registry.
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if os.path.exists(self.log):
                with open(self.log, errors="replace") as log:
                    if "Starting ATSPI registry" in log.read():
                        break
            if self.process.poll() is not None:
                with open(os.path.join(desktop.dir, "orca.log"), errors="replace") as log:
                    raise Failure("orca ended at start: " + log.read())
            time.sleep(0.5)
        time.sleep(2)
        self.said()  # what it says at start belongs to no step

    def said(self):
        """The speech since the last call."""
        with open(self.log, errors="replace") as log:
            log.seek(self.read)
            text = log.read()
            self.read = log.tell()
        return [m.group(1) for m in SPEECH.finditer(text)]


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--candidate-db", required=True)
    parser.add_argument("--pause", type=float, default=2.0, help="seconds to wait for Orca after each step")
    parser.add_argument("--keep-log", help="copy Orca's whole debug log here")
    args = parser.parse_args()

    desktop = Desktop(args.host, args.candidate_db)
    orca = []
    try:
        desktop.start(listen=False, before_host=lambda d: orca.append(Orca(d)))
        time.sleep(args.pause * 2)
        print("== Start: the host's window opens, the focus in the number field")
        for line in orca[0].said():
            print("   Orca: " + line)
        for title, (kind, value) in STEPS:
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
            print("== " + title)
            for line in orca[0].said():
                print("   Orca: " + line)
            sys.stdout.flush()
    finally:
        if args.keep_log and orca:
            with open(orca[0].log, errors="replace") as src, open(args.keep_log, "w") as dst:
                dst.write(src.read())
        desktop.stop()


if __name__ == "__main__":
    main()

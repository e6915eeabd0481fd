"""Runs Orca itself against the demo host and writes what Orca says at each step of one
registration, from the number to the finished screen. For a person to read; not part of CI.

Run through scripts/orca-transcript.sh, which gives it a D-Bus session of its own. Orca's
speech is taken from its debug log (the lines "SPEECH OUTPUT: '...'"), which Orca writes
whether or not a speech synthesiser is installed. The log is written out only when Orca ends,
so each line goes to the step by its time stamp.
"""

import argparse
import datetime
import os
import re
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "e2e"))

from a11y_desktop import Desktop, Failure  # noqa: E402

# "SPEECH OUTPUT: 'text'" then the voice's settings ("{'established': ...}"), a key's with a
# space before them.
SPEECH = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?) ?'(?: voice=\S+)?\s*\[?\{'established",
                    re.MULTILINE)

# One registration: each step is (what the trainee does, the keys or text).
STEPS = [
    ("Tab to OK", ("key", "Tab")),
    ("Space: OK, with nothing typed", ("key", "space")),
    ("Type the number 987654321", ("type", "987654321")),
    ("Tab to OK", ("key", "Tab")),
    ("Space: OK", ("key", "space")),
    ("Space: Register", ("key", "space")),
    ("First Name: type Ann, Enter", ("fill", "Ann")),
    ("Last Name: type Smith, Enter", ("fill", "Smith")),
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


class Orca:
    def __init__(self, desktop):
        self.log = os.path.join(desktop.dir, "orca-debug.out")
        home = os.path.join(desktop.dir, "orca-home")
        os.makedirs(home, exist_ok=True)
        # No synthesiser: Orca would wait on speech-dispatcher, which has no sound card here
        # and does not answer. A stand-in "speechd" that cannot be imported leaves Orca without
        # a speech server; it still generates and logs every utterance.
        stand_in = os.path.join(desktop.dir, "no-speechd")
        os.makedirs(os.path.join(stand_in, "speechd"), exist_ok=True)
        with open(os.path.join(stand_in, "speechd", "__init__.py"), "w") as module:
            module.write("raise ImportError('no speech synthesiser in this transcript')\n")
        env = desktop.env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                          XDG_CONFIG_HOME=os.path.join(home, "config"), PYTHONPATH=stand_in)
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

    def stop(self):
        """Ends Orca, which then writes out its log."""
        self.process.terminate()
        try:
            self.process.wait(20)
        except Exception:
            self.process.kill()

    def speech(self):
        """Every line Orca spoke, with its time of day in seconds."""
        with open(self.log, errors="replace") as log:
            text = log.read()
        said = []
        for match in SPEECH.finditer(text):
            hours, minutes, seconds = match.group(1).split(":")
            said.append((int(hours) * 3600 + int(minutes) * 60 + float(seconds), match.group(2)))
        return said


def now():
    t = datetime.datetime.now()
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--host", required=True)
    parser.add_argument("--candidate-db", required=True)
    parser.add_argument("--pause", type=float, default=2.0, help="seconds to wait for Orca after each step")
    parser.add_argument("--keep-log", help="copy Orca's whole debug log here")
    args = parser.parse_args()

    desktop = Desktop(args.host, args.candidate_db)
    orca = []
    steps = []

    def start_orca(d):
        orca.append(Orca(d))
        steps.append((now(), "Start: the host's window opens, the focus in the number field"))

    try:
        desktop.start(listen=False, before_host=start_orca)
        time.sleep(args.pause * 2)
        for title, (kind, value) in STEPS:
            steps.append((now(), title))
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
        for index, (start, title) in enumerate(steps):
            end = steps[index + 1][0] if index + 1 < len(steps) else float("inf")
            print("== " + title)
            for when, line in said:
                if start <= when < end:
                    print("   Orca: " + line)
        if args.keep_log:
            with open(orca[0].log, errors="replace") as src, open(args.keep_log, "w") as dst:
                dst.write(src.read())
    finally:
        desktop.stop()


if __name__ == "__main__":
    main()

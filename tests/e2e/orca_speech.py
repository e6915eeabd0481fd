"""Orca itself, the GNOME screen reader, on a desktop of a11y_desktop, and what it says.

Orca's speech is taken from its debug log (the lines "SPEECH OUTPUT: '...'"), which Orca writes
whether or not a speech synthesiser is installed: these are the words Orca hands to its speech
server. Each line goes to the step that caused it by its time stamp.
"""

import datetime
import os
import re
import shutil
import time

from a11y_desktop import Failure

# "SPEECH OUTPUT: 'text'" then the voice's settings ("{'established': ...}"), a key's with a
# space before them.
SPEECH = re.compile(r"^(\d\d:\d\d:\d\d\.\d+) - SPEECH OUTPUT: '(.*?) ?'(?: voice=\S+)?\s*\[?\{'established",
                    re.MULTILINE)


# Loaded into Orca's Python at start (sitecustomize): Orca's debug file, and no other, is opened
# line-buffered.
LINE_BUFFERED_LOG = """
import builtins
import os

_open = builtins.open
_log = os.environ.get("ORCA_E2E_DEBUG_FILE")


def _line_buffered(file, mode="r", buffering=-1, *args, **kwargs):
    if _log and file == _log and "w" in mode and buffering == -1:
        buffering = 1
    return _open(file, mode, buffering, *args, **kwargs)


builtins.open = _line_buffered
"""


def now():
    """The time of day in seconds, as Orca stamps its log."""
    t = datetime.datetime.now()
    return t.hour * 3600 + t.minute * 60 + t.second + t.microsecond / 1e6


class Orca:
    def __init__(self, desktop):
        program = shutil.which("orca")
        if not program:
            raise Failure("orca is not installed (the Debian package orca, listed in scripts/deps.txt)")
        self.log = os.path.join(desktop.dir, "orca-debug.out")
        self.out = os.path.join(desktop.dir, "orca.log")
        home = os.path.join(desktop.dir, "orca-home")
        os.makedirs(home, exist_ok=True)
        # No synthesiser: Orca would wait on speech-dispatcher, which has no sound card here
        # and does not answer. A stand-in "speechd" that cannot be imported leaves Orca without
        # a speech server; it still generates and logs every utterance.
        stand_in = os.path.join(desktop.dir, "no-speechd")
        os.makedirs(os.path.join(stand_in, "speechd"), exist_ok=True)
        with open(os.path.join(stand_in, "speechd", "__init__.py"), "w") as module:
            module.write("raise ImportError('no speech synthesiser here')\n")
        # Orca writes its log through an 8 KiB buffer, out only when full or when Orca ends: the
        # log is opened line-buffered instead, so that it can be followed while Orca runs.
        with open(os.path.join(stand_in, "sitecustomize.py"), "w") as module:
            module.write(LINE_BUFFERED_LOG)
        env = desktop.env(HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
                          XDG_CONFIG_HOME=os.path.join(home, "config"), PYTHONPATH=stand_in,
                          ORCA_E2E_DEBUG_FILE=self.log)
        # Orca is a Python program of the system's python3, whatever python3 the caller has.
        env.pop("PYTHONHOME", None)
        self.process = desktop.start_program([program, "--replace", "--debug-file=" + self.log], "orca.log", env)
        # Orca has started once it listens to the accessibility registry.
        deadline = time.monotonic() + 90
        while True:
            if os.path.exists(self.log):
                with open(self.log, errors="replace") as log:
                    if "Starting ATSPI registry" in log.read():
                        break
            if self.process.poll() is not None:
                with open(self.out, errors="replace") as out:
                    raise Failure("orca ended at start: " + out.read()[-3000:])
            if time.monotonic() > deadline:
                raise Failure("orca did not start within 90 s")
            time.sleep(0.5)

    def stop(self):
        """Ends Orca."""
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(20)
            except Exception:
                self.process.kill()
                self.process.wait(5)

    def speech(self):
        """Every line Orca spoke, with its time of day in seconds."""
        with open(self.log, errors="replace") as log:
            text = log.read()
        said = []
        for match in SPEECH.finditer(text):
            hours, minutes, seconds = match.group(1).split(":")
            said.append((int(hours) * 3600 + int(minutes) * 60 + float(seconds), match.group(2)))
        return said

"""End-to-end: what Orca itself says to a registered trainee who views the stored
registration. The demo host on Xvfb with openbox and Qt's AT-SPI bridge, Orca (the Debian
package, run as a trainee runs it) on the accessibility bus of this D-Bus session, real key
events from xdotool. Orca's words are read from its debug log (orca_speech.py); the AT-SPI
events (a11y_desktop.py) only tell the test when the host has done a step.

Orca drops what it is told amid a burst of events: pressing View Registration fills and shows
23 fields and moves the focus at once. Orca must still say that the viewing screen opened, and
read the first field with its own name, its value and that it is read only; a read-only pick
list says so too; after Make Changes Orca reads the first field, no longer read only.

Environment: LOGIN_HOST and CANDIDATE_DB name the programs (set by CTest); ORCA_E2E_LOG, when
set, names a file that receives what Orca said (and FILE.debug Orca's whole debug log).
"""

import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from a11y_desktop import Desktop, Failure  # noqa: E402
from orca_speech import Orca, now  # noqa: E402

VIEWING = "Your registration is shown, read only."


def is_focus_on(name, role=None):
    def wanted(event):
        labels = [label.rstrip(":").strip() for label in event.labels]
        return (event.type == "object:state-changed:focused" and event.detail1 == 1
                and (event.name == name or name in labels) and (role is None or event.role == role))
    return wanted


class OrcaTest(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(os.environ["LOGIN_HOST"], os.environ["CANDIDATE_DB"])
        self.orca = None
        self.steps = []

        def start_orca(desktop):
            self.orca = Orca(desktop)

        try:
            self.desktop.start(before_host=start_orca)
            self.desktop.wait_for(is_focus_on("Social Security Number"), "the number field at start", 0, timeout=60)
            self.orca_settles()
        except BaseException:
            self.tear_down()
            raise

    def tearDown(self):
        self.tear_down()

    def tear_down(self):
        if self.orca:
            self.orca.stop()
            log = os.environ.get("ORCA_E2E_LOG")
            if log and os.path.exists(self.orca.log):
                with open(log, "a") as out:
                    out.write("== %s\n" % self.id())
                    for when, line in self.orca.speech():
                        out.write("%s  %s\n" % (self.step_of(when), line))
                # Orca's whole log beside it, for a failure's why.
                shutil.copyfile(self.orca.log, log + ".debug")
        self.desktop.stop()

    def orca_settles(self, quiet=2.0, timeout=60):
        """Waits until Orca has written nothing to its log for `quiet` seconds: it has dealt
        with every event so far."""
        deadline = time.monotonic() + timeout
        size, since = -1, time.monotonic()
        while time.monotonic() < deadline:
            self.desktop.pump(0.2)
            now_size = os.path.getsize(self.orca.log) if os.path.exists(self.orca.log) else 0
            if now_size != size:
                size, since = now_size, time.monotonic()
            elif time.monotonic() - since >= quiet:
                return
        raise Failure("Orca did not settle within %d s" % timeout)

    def step(self, title, *keys, focus=None, role=None):
        """Presses the keys as the step `title`, waits for the focus to reach `focus` (a name)
        and for Orca to have dealt with all of it."""
        mark = self.desktop.mark()
        self.steps.append((now(), title))
        self.desktop.key(*keys)
        if focus:
            self.desktop.wait_for(is_focus_on(focus, role), "%s: the focus on %s" % (title, focus), mark, timeout=60)
        self.orca_settles()

    def step_of(self, when):
        title = "start"
        for start, name in self.steps:
            if when >= start:
                title = name
        return title

    def said(self):
        """What Orca said in each step, each step's lines joined."""
        self.orca.stop()
        spoken = {}
        for when, line in self.orca.speech():
            spoken.setdefault(self.step_of(when), []).append(line)
        return {title: " ".join(lines) for title, lines in spoken.items()}

    def test_viewing_screen_spoken(self):
        self.desktop.type("123456789")
        self.step("Tab to OK", "Tab", focus="OK")
        self.step("OK", "space", focus="View Registration")
        self.step("View Registration", "space", focus="First name")
        self.step("Tab on to Race", "Tab", "Tab", "Tab", "Tab", focus="Race (optional)", role="combo box")
        self.step("Tab on to Make Changes", *["Tab"] * 19, focus="Make Changes")
        self.step("Make Changes", "space", focus="OK", role="push button")
        self.step("OK on the box", "Return", focus="First name", role="text")
        said = self.said()
        viewing = said.get("View Registration", "")
        faults = []
        for words in (VIEWING, "First name", "read only", "Jane"):
            if words.lower() not in viewing.lower():
                faults.append("View Registration: Orca did not say %r; it said %r" % (words, viewing))
        # The caption of the row is not the field's name.
        if "First/ Last" in viewing:
            faults.append("View Registration: Orca read the row's caption as the field's name: %r" % viewing)
        race = said.get("Tab on to Race", "")
        for words in ("Race (optional)", "read only"):
            if words.lower() not in race.lower():
                faults.append("Tab to Race: Orca did not say %r; it said %r" % (words, race))
        # Make Changes puts the keyboard on the first field, now to be changed.
        editing = said.get("OK on the box", "")
        if "First name" not in editing or "read only" in editing:
            faults.append("Make Changes: Orca said %r, not the first field, editable" % editing)
        if faults:
            self.fail("\n  " + "\n  ".join(faults) + "\n  everything Orca said: %r" % said)


if __name__ == "__main__":
    for name in ("LOGIN_HOST", "CANDIDATE_DB"):
        if not os.environ.get(name):
            sys.exit("%s is not set: run through ctest, which names the programs" % name)
    if not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        sys.exit("no D-Bus session: run under dbus-run-session")
    try:
        unittest.main(verbosity=2)
    except Failure as failure:
        sys.exit(str(failure))

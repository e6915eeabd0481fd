"""End-to-end: what a screen reader receives from the demo host (login-host) on a real Linux
desktop. Xvfb, openbox, the accessibility bus of this D-Bus session (run under
dbus-run-session), Qt's AT-SPI bridge, and a client over AT-SPI (pyatspi, as Orca uses it)
that records every event while real key events (xdotool) walk each screen.

Held to the WCAG 2.1 criteria the README lists:
  1.3.1 Info and relationships  fields labelled by their captions (label relation or name), the
                                State lists named, the organisation's fields told apart
  2.1.1 Keyboard                every path completed with keys only
  2.4.3 Focus order             Tab and Shift+Tab in reading order (the Enter chain, then the
                                commands), the focused field inside the visible form, focus
                                on the named field after a message and on Continue at the end
  3.3.1 Error identification    the error line announced and tied to the number field; a form
                                check message sends the focus to the field it names
  3.3.2 Labels or instructions  each masked field's format in words
  4.1.2 Name, role, value       every focused object's name, role, states and text; no panel
                                exposed as a window ("frame")
  4.1.3 Status messages         every message announced as it appears, by a notification that
                                becomes showing (what Orca speaks: its default script presents
                                object:state-changed:showing of a notification)

Environment: LOGIN_HOST and CANDIDATE_DB name the programs (set by CTest); A11Y_E2E_LOG, when
set, names a file that receives every event recorded.
"""

import json
import os
import sqlite3
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from a11y_desktop import Desktop, Failure, extents, role_name, states_of, text_of  # noqa: E402

# The form's fields in the order of the Enter chain, by the name a screen reader reads (each
# field's own: a caption shared by a row, "First/ Last Name:", names none of its fields), with
# a part of each one's description.
FORM = [
    ("First name", ""), ("Last name", ""), ("Birthday", ""), ("Sex (m or f)", ""),
    ("Race (optional)", ""), ("Street Name", ""), ("City", ""), ("State", ""), ("Zip", ""),
    ("Phone Number", ""), ("Fax (optional)", ""), ("email (optional)", ""),
    ("Org. Name", ""), ("Organisation street name", ""), ("Organisation city", ""),
    ("Organisation state", ""), ("Organisation zip", ""), ("Work Number", ""),
    ("Position", ""), ("Years in position", ""), ("Status", ""), ("Org. type", ""), ("Jurisdiction", ""),
]
PICK_LISTS = {"Race (optional)", "State", "Organisation state", "Position", "Status", "Org. type", "Jurisdiction"}
FORMATS = {
    "Social Security Number": "nine digits, like 123-45-6789",
    "Birthday": "month, day and year in eight digits, like 01/05/1964",
    "Zip": "five digits, or nine for ZIP+4, like 20850-1234",
    "Organisation zip": "five digits, or nine for ZIP+4, like 20850-1234",
    "Phone Number": "ten digits with the area code, like 301 555-1234",
    "Fax (optional)": "ten digits with the area code, like 301 555-1234",
    "Work Number": "ten digits with the area code, like 301 555-1234",
}
INPUT_ROLES = {"text", "combo box", "push button"}

FOUND = "Your Registration Record Was Found. Jane Sample. Please Choose An Option Below:"
NEW = ("New Student Registration. You need to register to begin the simulation. "
       "Click 'Register' to enter login information.")


def spoken_name(event):
    """What a screen reader names the object by: its label relation where it has one (Orca
    prefers it to the name; on Linux a combo box's name is its value), else its name."""
    if event.labels or event.role == "combo box":
        return " ".join(label.rstrip(":").strip() for label in event.labels)
    return event.name


def same_object(a, b):
    return (a.role, a.name, a.description) == (b.role, b.name, b.description)


def is_focus(event):
    return event.type == "object:state-changed:focused" and event.detail1 == 1


def is_notification(event):
    return event.type == "object:state-changed:showing" and event.detail1 == 1 and event.role == "notification"


class ScreenReaderTest(unittest.TestCase):
    def setUp(self):
        self.focus = None
        self.faults = []
        self.cursor = self.step = 0
        self.focus_index = -1
        # A host whose accessibility bridge never came up (the accessibility bus did not answer
        # it in time, seen on a heavily loaded machine) sends no event at all, not even its
        # window's activation: its desktop is started once more. A host that sends events is
        # held to them from the first.
        for attempt in (1, 2):
            self.desktop = Desktop(os.environ["LOGIN_HOST"], os.environ["CANDIDATE_DB"])
            try:
                self.desktop.start()
                self.desktop.wait_for(lambda event: True, "the host's first accessibility event", 0, timeout=45)
                break
            except Failure as failure:
                silent = not self.desktop.events
                self.desktop.stop()
                if attempt == 2 or not silent:
                    raise
                print("no accessibility event from the host (%s); its desktop starts again" % failure,
                      file=sys.stderr)
        try:
            self.focus = self.next_focus("the number field at start")
            self.check_focus("Social Security Number", "text", "start")
        except BaseException:
            self.desktop.stop()  # tearDown does not run when setUp fails
            raise

    def tearDown(self):
        log = os.environ.get("A11Y_E2E_LOG")
        if log:
            with open(log, "a") as out:
                out.write("== %s\n" % self.id())
                out.writelines(str(e) + "\n" for e in self.desktop.events)
        self.desktop.stop()

    # --- what the screen reader receives -----------------------------------------------------

    def key(self, *keys):
        """Real key events; what follows is looked for among the events after them."""
        self.step = self.desktop.mark()
        self.cursor = max(self.cursor, self.step)
        self.desktop.key(*keys)

    def type(self, text):
        self.step = self.desktop.mark()
        self.cursor = max(self.cursor, self.step)
        self.desktop.type(text)

    def next_focus(self, what):
        """The next focus change: the object that gained the focus. The control tells of a
        field's focus before Qt does (see usrLogin's event filter): a second event for the
        object that has just gained the focus is one change, as Orca takes it."""
        while True:
            index = self.desktop.wait_for(is_focus, what, self.cursor)
            self.cursor = index + 1
            event = self.desktop.events[index]
            between = self.desktop.events[self.focus_index + 1:index]
            if self.focus is not None and same_object(event, self.focus) and not any(map(is_focus, between)):
                self.focus_index = index
                continue
            self.focus, self.focus_index = event, index
            return self.focus

    def settled_focus(self, what):
        """Where the focus rests once a box has closed: the host's window may first give it back
        to the command that opened the box, and the control then moves it on."""
        self.next_focus(what)
        while True:
            self.desktop.settle(0.6)
            later = [i for i in range(self.cursor, len(self.desktop.events)) if is_focus(self.desktop.events[i])]
            if not later:
                return self.focus
            self.cursor = later[-1] + 1
            self.focus, self.focus_index = self.desktop.events[later[-1]], later[-1]

    def press(self, *keys, what):
        self.key(*keys)
        return self.next_focus(what)

    def fault(self, text):
        self.faults.append(text)

    def check_focus(self, name, role, step, description=None, read_only=False):
        """4.1.2: the focused object's name, role and states, and nothing that hides it."""
        e = self.focus
        if spoken_name(e) != name or e.role != role:
            self.fail("%s: the focus is on [%s | %s], expected [%s | %s]" % (step, e.role, spoken_name(e), role, name))
        self.assertIn(e.role, INPUT_ROLES, step)
        for state in ("focused", "focusable", "enabled", "sensitive", "showing"):
            if state not in e.states:
                self.fault("%s: %s lacks the state %s (%s)" % (step, name, state, sorted(e.states)))
        if e.role in ("text", "combo box"):
            wanted = "read only" if read_only else "editable"
            if wanted not in e.states:
                self.fault("%s: %s is not %s (%s)" % (step, name, wanted, sorted(e.states)))
        # Orca takes an object inside a "frame" that is not the active window for part of an
        # inactive window and says nothing of it.
        if "frame" in e.ancestor_roles:
            self.fault("%s: %s lies inside a frame: %s" % (step, name, e.ancestor_roles))
        if description is not None and description not in e.description:
            self.fault("%s: %s has the description %r, expected it to hold %r" % (step, name, e.description,
                                                                                  description))
        return e

    def expect_notification(self, text, step):
        """4.1.3: the message as Orca announces it, at the moment it appears."""
        index = self.desktop.wait_for(is_notification, "the notification \"%s\"" % text, self.step)
        self.step = index + 1
        e = self.desktop.events[index]
        if e.name != text:
            self.fault("%s: announced %r, expected %r" % (step, e.name, text))
        return e

    def message_box(self, start, step):
        """A modal box: its OK or Yes button has the focus in an alert; the text it reads."""
        # Between two boxes the host's window may have the focus for a moment.
        while True:
            e = self.next_focus("the box \"%s...\"" % start)
            top = self.desktop.top_window(e.source)
            if role_name(top) in ("alert", "dialog"):
                break
        texts = [n for n in self.desktop.names(top, "label") if n]
        spoken = " ".join(texts)
        if start not in spoken:
            self.fail("%s: the focus went to [%s | %s] in %s, not to the box \"%s...\""
                      % (step, e.role, e.name, texts, start))
        # The box's text is read on one line: a carriage return between two sentences would
        # run them into one word ("'Save'.\rClick" read as "save dot click").
        for text in texts:
            if "\r" in text or "\n" in text:
                self.fault("%s: the box's text is read with its line breaks: %r" % (step, text))
        return spoken

    def viewport(self):
        """The visible part of the form: from the control's top to the bottom bar's commands."""
        control = self.desktop.find(name="Login", role="filler")
        commands = [b for name in ("Save", "OK", "Quit", "Cancel", "Make Changes")
                    for b in self.desktop.find(name=name, role="push button") if "showing" in self.states(b)]
        top = extents(control[0])[1]
        bottom = min(extents(b)[1] for b in commands)
        return top, bottom

    @staticmethod
    def states(obj):
        return states_of(obj)

    def check_in_view(self, step, viewport=None):
        box = extents(self.focus.source)
        top, bottom = viewport or self.viewport()
        if box is None or box[1] < top or box[1] + box[3] > bottom:
            self.fault("%s: %s at %s lies outside the visible form (%d to %d)" % (step, spoken_name(self.focus), box, top,
                                                                                  bottom))

    def walk_form(self, step, read_only, values=None):
        """2.4.3: Tab from the first field reaches every field in reading order, then the
        commands; Shift+Tab goes back the same way. Each field in view as it gets the focus."""
        viewport = None
        for index, (name, description) in enumerate(FORM):
            if index:
                self.press("Tab", what="%s: Tab to %s" % (step, name))
            role = "combo box" if name in PICK_LISTS else "text"
            e = self.check_focus(name, role, "%s, Tab to %s" % (step, name), description=description,
                                 read_only=read_only)
            if name in FORMATS and FORMATS[name] not in e.description:
                self.fault("%s: %s describes its format as %r" % (step, name, e.description))
            if values is not None and role == "text" and e.text != values[index]:
                self.fault("%s: %s reads %r, stored %r" % (step, name, e.text, values[index]))
            viewport = viewport or self.viewport()
            self.check_in_view("%s, Tab to %s" % (step, name), viewport)
        commands = ["Make Changes", "OK"] if read_only else None
        return commands

    def walk_back(self, step, count):
        viewport = self.viewport()
        for index in range(len(FORM) - 1, len(FORM) - 1 - count, -1):
            name, description = FORM[index]
            self.press("shift+Tab", what="%s: Shift+Tab to %s" % (step, name))
            role = "combo box" if name in PICK_LISTS else "text"
            self.check_focus(name, role, "%s, Shift+Tab to %s" % (step, name), description=description)
            self.check_in_view("%s, Shift+Tab to %s" % (step, name), viewport)

    def check_reads_whole(self, name, value, step):
        """What Orca reads of a filled field that gains the focus: its selection, and its line,
        which Orca makes of the text attribute runs from the field's start (each run holds its
        offset; the line ends where the last one ends). Both are the whole value."""
        self.assertEqual(spoken_name(self.focus), name, step)
        text = self.focus.source.queryText()
        # The field selects its text just after it told of the focus.
        deadline = time.monotonic() + 5
        while text.getNSelections() == 0 and time.monotonic() < deadline:
            self.desktop.pump(0.05)
        start, end = text.getSelection(0) if text.getNSelections() else (0, 0)
        selected = text.getText(start, end)
        count = text.characterCount
        runs, line_end, offset, held = [], 0, 0, True
        while offset < count:
            _, run_start, run_end = text.getAttributeRun(offset)
            runs.append((run_start, run_end))
            held = held and run_start <= offset < run_end
            line_end = run_end
            offset = max(run_end, offset + 1)
        line = text.getText(0, line_end)
        if (selected, line, count, held) != (value, value, len(value), True):
            self.fault("%s: %s holds %r; a screen reader receives the selection %d-%d %r, the line %r (runs %s), "
                       "%d characters, the caret at %d" % (step, name, value, start, end, selected, line, runs, count,
                                                          text.caretOffset))

    def fill(self, name, text, step):
        """Types into the focused field and presses Enter: the Enter chain moves on."""
        self.assertEqual(spoken_name(self.focus), name, step)
        self.type(text)
        return self.press("Return", what="%s: Enter in %s" % (step, name))

    def finish_on_continue(self, step):
        """After the finish the keyboard is on the host's Continue, never on its Exit."""
        while spoken_name(self.focus) not in ("Continue", "Exit"):
            self.next_focus("%s: the focus on the host's commands" % step)
        self.check_focus("Continue", "push button", step)

    def quit_host(self, key="space"):
        self.key(key)
        code = self.desktop.host.wait(30)
        with open(self.desktop.host_out) as out:
            text = out.read()
        lines = [line for line in text.splitlines() if line.startswith("{")]
        if not lines:
            # What the host said instead, for the failure that follows.
            return {"host exit status": code, "host output": text[-3000:]}
        return json.loads(lines[-1])

    def report(self):
        if self.faults:
            self.fail("\n  " + "\n  ".join(self.faults))

    def rows(self):
        with sqlite3.connect("file:%s?mode=ro" % self.desktop.database, uri=True) as db:
            db.row_factory = sqlite3.Row
            return {row["ss_no"]: dict(row) for row in db.execute("SELECT * FROM tblCandidate")}

    # --- the paths -------------------------------------------------------------------------------

    def test_new_trainee_registers(self):
        """Number errors, the new-trainee panel, the whole form by Tab and Shift+Tab and by Enter,
        a form-check message that sends the focus to its field, the finish."""
        # The number screen: field, then OK.
        self.press("Tab", what="Tab to OK")
        self.check_focus("OK", "push button", "number screen, Tab")
        self.key("space")
        self.expect_notification("Please enter your social security number.", "OK with nothing typed")
        self.next_focus("the number field after the error")
        self.check_focus("Social Security Number", "text", "after the error",
                         description="Please enter your social security number.")
        self.type("123")
        self.desktop.settle(0.3)
        field = self.desktop.find(name="Social Security Number", role="text")[0]
        typed = text_of(field)
        if typed != "123":
            self.fault("the number field reads %r after typing 123, expected '123'" % typed)
        self.press("Tab", what="Tab to OK")
        self.key("space")
        self.expect_notification("Invalid Social Security Number, please re-enter.", "OK with 123")
        self.next_focus("the number field after the second error")
        # The whole number is selected: typing replaces it.
        self.type("987654321")
        self.press("Tab", what="Tab to OK")
        self.key("space")
        self.expect_notification(NEW, "a new trainee's number")
        self.next_focus("the Register command")
        self.check_focus("Register", "push button", "new-trainee panel")
        self.key("space")
        self.next_focus("the first field")

        self.walk_form("new form", read_only=False)
        for name in ("Quit", "Save"):
            self.press("Tab", what="Tab to %s" % name)
            self.check_focus(name, "push button", "new form, Tab after the last field")
        self.press("shift+Tab", what="Shift+Tab to Quit")
        self.check_focus("Quit", "push button", "new form, Shift+Tab from Save")
        self.walk_back("new form", len(FORM))

        # The two State lists are named, through their label relation, as a screen reader names
        # a combo box on Linux.
        for state in self.desktop.find(name="State", role="combo box"):
            labels = self.desktop.labels(state)
            if labels != ["State"]:
                self.fault("a State list is labelled %r" % labels)
        # A review of the form (the tree walked in order) meets the fields in the order Tab does.
        fields = [name for name, _ in FORM if name not in PICK_LISTS]
        reviewed = [name for name in self.desktop.names(None, "text") if name in fields]
        if reviewed != fields:
            self.fault("a review of the form meets its fields as %r" % reviewed)

        # Fill the form with Enter, the sex left empty for the form check.
        self.assertEqual(spoken_name(self.focus), "First name")
        chain = [("First name", "Ann"), ("Last name", "Smith"), ("Birthday", "0415"), ]
        for name, text in chain:
            self.fill(name, text, "Enter chain")
        # A partly typed masked field reads what was typed, not its placeholders.
        birthday = self.desktop.find(name="Birthday", role="text")[0]
        if text_of(birthday) != "04/15":
            self.fault("Birthday reads %r after typing 0415, expected '04/15'" % text_of(birthday))
        self.press("shift+Tab", what="back to Birthday")
        self.type("04151980")
        self.press("Tab", what="Tab to Sex")
        if text_of(birthday) != "04/15/1980":
            self.fault("Birthday reads %r, expected '04/15/1980'" % text_of(birthday))
        chain = [("Sex (m or f)", ""), ("Race (optional)", "w"), ("Street Name", "12 Main Street"),
                 ("City", "Springfield"), ("State", "md"), ("Zip", "20850"), ("Phone Number", "3015551234"),
                 ("Fax (optional)", ""), ("email (optional)", "ann@example.org")]
        for name, text in chain:
            self.fill(name, text, "Enter chain")
        self.check_in_view("Enter in email")
        # Save from the keyboard: Shift+Tab back from the top of the bottom bar is long; Tab on.
        while spoken_name(self.focus) != "Save":
            self.press("Tab", what="Tab to Save")
        self.key("space")
        spoken = self.message_box("Please enter 'm' for male, or 'f' for female.", "Save without the sex")
        self.key("Return")
        self.settled_focus("the field the message names")
        self.check_focus("Sex (m or f)", "text", "after the form-check message")
        self.check_in_view("after the form-check message")
        self.type("f")
        # Back over the filled fields and on again: each, gaining the focus, is read whole
        # (a text box of one letter, a masked field, text boxes).
        filled = [("Sex (m or f)", "f"), ("Birthday", "04/15/1980"), ("Last name", "Smith"), ("First name", "Ann")]
        for name, value in filled[1:]:
            self.press("shift+Tab", what="Shift+Tab back to %s" % name)
            self.check_reads_whole(name, value, "filled form, Shift+Tab to %s" % name)
        for name, value in reversed(filled[:-1]):
            self.press("Tab", what="Tab on to %s" % name)
            self.check_reads_whole(name, value, "filled form, Tab to %s" % name)
        while spoken_name(self.focus) != "Save":
            self.press("Tab", what="Tab to Save")
        self.key("space")
        self.expect_notification("Registration Complete. Ann Smith. Click 'Continue' to begin simulation.", "Save")
        self.finish_on_continue("after Save")
        outcome = self.quit_host()
        self.assertEqual(outcome.get("command"), "continue", outcome)
        self.assertEqual(outcome.get("mstrLoginName"), "Ann Smith", outcome)
        row = self.rows().get("987-65-4321", {})
        self.assertEqual((row.get("sex"), row.get("birth_date"), row.get("h_st")), ("F", "04/15/1980", "MD"))
        self.assertTrue(spoken)
        self.report()

    def test_registered_trainee_reads_and_changes(self):
        """The found message, the stored registration read field by field (read-only, in the
        Tab order), Make Changes with its two-line message, Save."""
        self.type("123456789")
        self.press("Tab", what="Tab to OK")
        self.key("space")
        self.expect_notification(FOUND, "a registered trainee's number")
        self.next_focus("View Registration")
        self.check_focus("View Registration", "push button", "registered panel")
        self.press("Tab", what="Tab to Exit Registration")
        self.check_focus("Exit Registration", "push button", "registered panel, Tab")
        self.press("shift+Tab", what="back to View Registration")
        self.key("space")
        self.next_focus("the first stored field")
        stored = self.rows()["123-45-6789"]
        values = {"First name": stored["first_name"], "Last name": stored["last_name"]}
        self.check_focus("First name", "text", "viewing", read_only=True)
        if self.focus.text != values["First name"]:
            self.fault("viewing: First name reads %r, stored %r" % (self.focus.text, values["First name"]))
        # Read-only: typing changes nothing.
        self.type("x")
        self.desktop.settle(0.3)
        if text_of(self.focus.source) != values["First name"]:
            self.fault("viewing: typing changed First name to %r" % text_of(self.focus.source))
        self.walk_form("viewing", read_only=True)
        # A read-only pick list keeps its entry against the arrow keys.
        before = self.desktop.combo_text(self.focus.source)
        self.key("Down")
        self.desktop.settle(0.3)
        if self.desktop.combo_text(self.focus.source) != before:
            self.fault("viewing: Down changed Jurisdiction from %r to %r" % (before,
                                                                           self.desktop.combo_text(self.focus.source)))
        for name in ("Make Changes", "OK"):
            self.press("Tab", what="Tab to %s" % name)
            self.check_focus(name, "push button", "viewing, Tab after the last field")
        self.press("shift+Tab", what="back to Make Changes")
        self.key("space")
        spoken = self.message_box("Edit any of the login information", "Make Changes")
        if "'Save'. Click 'Cancel'" not in spoken:
            self.fault("Make Changes: the box reads %r" % spoken)
        self.key("Return")
        # The changes start where the form starts.
        self.settled_focus("the first field after the box")
        self.check_focus("First name", "text", "editing")
        self.check_in_view("editing, the first field")
        # The city, reached by Tab.
        while spoken_name(self.focus) != "City":
            self.press("Tab", what="Tab to City")
        self.check_focus("City", "text", "editing, Tab to the home city")
        self.check_in_view("editing, Tab to the home city")
        self.type("Rockville")
        while spoken_name(self.focus) != "Save":
            self.press("Tab", what="Tab to Save")
        self.key("space")
        self.expect_notification("Registration Complete. Jane Sample. Click 'Continue' to begin simulation.", "Save")
        self.finish_on_continue("after Save")
        outcome = self.quit_host()
        self.assertEqual(outcome.get("command"), "continue", outcome)
        self.assertEqual(self.rows()["123-45-6789"]["h_city"], "Rockville")
        self.report()

    def test_new_trainee_quits(self):
        """The Quit question and its notice, the cancelled finish, the focus on Continue."""
        self.type("555123456")
        self.press("Tab", what="Tab to OK")
        self.key("space")
        self.expect_notification(NEW, "a new trainee's number")
        self.next_focus("the Register command")
        self.key("space")
        self.next_focus("the first field")
        self.type("Bob")
        self.press("shift+Tab", what="Shift+Tab out of the form")
        while spoken_name(self.focus) != "Quit":
            self.press("shift+Tab", what="back to Quit")
        self.key("space")
        spoken = self.message_box("Are you sure you want to quit?", "Quit")
        if "quit? You will" not in spoken:
            self.fault("Quit: the box reads %r" % spoken)
        self.key("Return")
        self.message_box("Press 'Exit' to end simulation", "Quit, Yes")
        self.key("Return")
        self.expect_notification("Registration cancelled.", "Quit")
        self.finish_on_continue("after Quit")
        # Continue waits for a registered trainee, and says so; the host's Exit ends the
        # simulation.
        self.key("space")
        self.message_box("You quit the registration, so the simulation cannot begin.", "Continue after Quit")
        self.key("Return")
        self.settled_focus("Continue after the box")
        self.check_focus("Continue", "push button", "after Quit, the box answered")
        self.press("Tab", what="Tab to Exit")
        self.check_focus("Exit", "push button", "after Quit, Tab")
        outcome = self.quit_host()
        self.assertEqual((outcome.get("mblnGo"), outcome.get("mblnExam")), (-1, 0), outcome)
        self.report()

    def test_registered_trainee_cancels_changes(self):
        """Cancel's notice, the finish with the stored name, nothing written."""
        before = None
        self.type("123456789")
        self.press("Tab", what="Tab to OK")
        self.key("space")
        self.expect_notification(FOUND, "a registered trainee's number")
        self.next_focus("View Registration")
        self.key("space")
        self.next_focus("the first stored field")
        before = self.rows()
        while spoken_name(self.focus) != "Make Changes":
            self.press("Tab", what="Tab to Make Changes")
        self.key("space")
        self.message_box("Edit any of the login information", "Make Changes")
        self.key("Return")
        self.settled_focus("the first field after the box")
        while spoken_name(self.focus) != "Cancel":
            self.press("Tab", what="Tab to Cancel")
        self.key("space")
        spoken = self.message_box("Any changes you have made will not be saved.", "Cancel")
        if "saved. You may" not in spoken:
            self.fault("Cancel: the box reads %r" % spoken)
        self.key("Return")
        self.expect_notification("Registration Complete. Jane Sample. Click 'Continue' to begin simulation.",
                                 "Cancel")
        self.finish_on_continue("after Cancel")
        outcome = self.quit_host()
        self.assertEqual(outcome.get("mstrLoginName"), "Jane Sample", outcome)
        self.assertEqual(self.rows(), before)
        self.report()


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

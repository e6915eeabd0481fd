"""A desktop of its own for the screen-reader checks: an X server (Xvfb), a window manager
(openbox), the accessibility bus of the D-Bus session this runs in, the demo host with Qt's
AT-SPI bridge on, and a client over AT-SPI (pyatspi) that records what a screen reader
receives. Keys come from xdotool, as real X key events.

Run inside a D-Bus session of its own (dbus-run-session): the accessibility bus starts on
demand there and ends with it.
"""

import os
import shutil
import subprocess
import tempfile
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import GLib  # noqa: E402
import pyatspi  # noqa: E402

WINDOW_TITLE = "Training simulation"

# What the checks read: focus changes, objects that become showing (a notification is what Orca
# announces of them) and windows that become active. Every event is a round trip to the host
# for each property read, so the client listens to these only.
EVENTS = [
    "object:state-changed:focused",
    "object:state-changed:showing",
    "window:activate",
]


class Failure(Exception):
    """A step that leaves nothing to go on with."""


def role_name(obj):
    try:
        return obj.getRoleName()
    except Exception:
        return "?"


def states_of(obj):
    try:
        return {pyatspi.stateToString(s) for s in obj.getState().getStates()}
    except Exception:
        return set()


def safe(call, default=""):
    try:
        return call()
    except Exception:
        return default


def text_of(obj):
    """The text an AT-SPI client reads from an object's text interface, or None."""
    try:
        text = obj.queryText()
    except Exception:
        return None
    return text.getText(0, text.characterCount)


def labelled_by(obj):
    names = []
    for relation in safe(obj.getRelationSet, []):
        if relation.getRelationType() == pyatspi.RELATION_LABELLED_BY:
            for i in range(relation.getNTargets()):
                names.append(safe(lambda: relation.getTarget(i).name))
    return names


def ancestors(obj):
    chain = []
    parent = safe(lambda: obj.parent, None)
    while parent is not None and role_name(parent) != "application":
        chain.append(parent)
        parent = safe(lambda: parent.parent, None)
    return chain


def extents(obj):
    try:
        box = obj.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return (box.x, box.y, box.width, box.height)
    except Exception:
        return None


class Event:
    """One event as a screen reader receives it, with what it then reads from the source."""

    def __init__(self, raw):
        self.type = raw.type
        self.detail1 = raw.detail1
        # What is read from the source: everything for a gained focus and a notification; the
        # role alone for the rest (a lost focus, a panel shown).
        self.role = role_name(raw.source)
        self.source = raw.source
        self.any_data = None
        self.name = self.description = ""
        self.states = set()
        self.text = None
        self.labels = []
        self.ancestor_roles = []
        if raw.detail1 == 1 and (raw.type.endswith("focused") or self.role == "notification"):
            self._read(raw)

    def _read(self, raw):
        self.name = safe(lambda: raw.source.name)
        self.description = safe(lambda: raw.source.description)
        self.states = states_of(raw.source)
        self.text = text_of(raw.source)
        self.labels = labelled_by(raw.source)
        self.ancestor_roles = [role_name(a) for a in ancestors(raw.source)]

    def __str__(self):
        states = ",".join(sorted(self.states & {"focused", "editable", "enabled", "read-only",
                                                "sensitive", "showing", "focusable"}))
        return (f"{self.type} [{self.role} | {self.name}] desc={self.description!r} "
                f"text={self.text!r} d1={self.detail1} states={states}")


class Desktop:
    def __init__(self, host, candidate_db, log=print):
        self.host_program = host
        self.candidate_db = candidate_db
        self.log = log
        self.dir = tempfile.mkdtemp(prefix="a11y-e2e-")
        self.processes = []
        self.events = []
        self.display = None
        self.host = None
        self.window = None
        self._listener_registered = False

    # --- setting up -----------------------------------------------------------------------

    def start(self, listen=True, before_host=None):
        """The X server, the window manager, the database, then the host. `before_host` runs
        once the desktop stands and before the host starts (a screen reader starts there)."""
        self._start_x()
        self._start(["openbox", "--sm-disable"], "openbox.log")
        self._make_database()
        if listen:
            self._listen()
        if before_host:
            before_host(self)
        self._start_host()

    def _start(self, argv, log, env=None):
        with open(os.path.join(self.dir, log), "wb") as out:
            process = subprocess.Popen(argv, stdout=out, stderr=subprocess.STDOUT, env=env or self._env(),
                                       stdin=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def env(self, **extra):
        """The environment of a program on this desktop."""
        return self._env(**extra)

    def start_program(self, argv, log, env=None):
        return self._start(argv, log, env)

    def _env(self, **extra):
        env = dict(os.environ)
        env["DISPLAY"] = self.display
        env.pop("WAYLAND_DISPLAY", None)
        env["XDG_CONFIG_HOME"] = os.path.join(self.dir, "config")
        runtime = os.path.join(self.dir, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env["XDG_RUNTIME_DIR"] = runtime
        env.update(extra)
        return env

    def _start_x(self):
        read, write = os.pipe()
        with open(os.path.join(self.dir, "xvfb.log"), "wb") as log:
            process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset"],
                pass_fds=(write,), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        os.close(write)
        self.processes.append(process)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read, 16)
            if not chunk:
                break
            number += chunk
        os.close(read)
        if not number.strip():
            raise Failure("Xvfb did not start: " + open(os.path.join(self.dir, "xvfb.log")).read())
        self.display = ":" + number.decode().strip()

    def _make_database(self):
        os.makedirs(os.path.join(self.dir, "config"), exist_ok=True)
        station = os.path.join(self.dir, "station")
        os.makedirs(station, exist_ok=True)
        result = subprocess.run([self.candidate_db, "init", station, "--sample", "--configure"], env=self._env(),
                                capture_output=True, text=True, timeout=60)
        if result.returncode != 0:
            raise Failure("candidate-db init failed: " + result.stderr)
        self.database = os.path.join(station, "dbLocal.mdb")

    def _listen(self):
        pyatspi.Registry.registerEventListener(self._on_event, *EVENTS)
        self._listener_registered = True

    def _on_event(self, raw):
        try:
            app = raw.source.getApplication()
            if app is None or app.name != "login-host":
                return
        except Exception:
            return
        self.events.append(Event(raw))

    def _start_host(self):
        asan = os.environ.get("ASAN_OPTIONS", "")
        env = self._env(QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                        QT_ACCESSIBILITY="1",
                        ASAN_OPTIONS=(asan + ":" if asan else "") + "strict_string_checks=0")
        self.host = self._start([self.host_program], "host.log", env)
        self.host_out = os.path.join(self.dir, "host.log")
        self.window = self.xdotool("search", "--sync", "--onlyvisible", "--name", "^%s$" % WINDOW_TITLE,
                                   timeout=120).split()[0]
        self.xdotool("windowactivate", "--sync", self.window)

    def stop(self):
        if self._listener_registered:
            try:
                pyatspi.Registry.deregisterEventListener(self._on_event, *EVENTS)
            except Exception:
                pass
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(5)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait(5)
        shutil.rmtree(self.dir, ignore_errors=True)

    # --- driving --------------------------------------------------------------------------

    def xdotool(self, *args, timeout=30):
        result = subprocess.run(["xdotool", *args], env=self._env(), capture_output=True, text=True,
                                timeout=timeout)
        if result.returncode != 0:
            raise Failure("xdotool %s failed: %s" % (" ".join(args), result.stderr))
        return result.stdout

    def key(self, *names):
        self.xdotool("key", "--delay", "40", *names)

    def type(self, text):
        if text:
            self.xdotool("type", "--delay", "40", "--", text)

    def pump(self, seconds=0.0):
        """Lets the client receive events for a while (at least once)."""
        context = GLib.MainContext.default()
        deadline = time.monotonic() + seconds
        while True:
            while context.pending():
                context.iteration(False)
            if time.monotonic() >= deadline:
                return
            time.sleep(0.01)

    def host_ended(self):
        return self.host is not None and self.host.poll() is not None

    def wait_for(self, wanted, what, start, timeout=20):
        """The index of the first event from `start` on for which wanted(event) holds."""
        deadline = time.monotonic() + timeout
        index = start
        while True:
            self.pump()
            while index < len(self.events):
                if wanted(self.events[index]):
                    return index
                index += 1
            if self.host_ended():
                raise Failure("waiting for %s: the host ended" % what)
            if time.monotonic() > deadline:
                raise Failure("waiting for %s: not within %d s; the events since:\n  %s"
                              % (what, timeout, "\n  ".join(str(e) for e in self.events[start:][-15:])))
            time.sleep(0.02)

    def settle(self, quiet=0.4, timeout=10):
        """Waits until no event has come for `quiet` seconds."""
        deadline = time.monotonic() + timeout
        count = -1
        while count != len(self.events) and time.monotonic() < deadline:
            count = len(self.events)
            self.pump(quiet)

    def since(self, mark):
        return self.events[mark:]

    def mark(self):
        self.pump()
        return len(self.events)

    def application(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and safe(lambda: app.name) == "login-host":
                return app
        return None

    def find(self, name=None, role=None, root=None):
        """Every showing object under root with the name and role given."""
        found = []

        def walk(obj, depth):
            if obj is None or depth > 30:
                return
            for i in range(safe(lambda: obj.childCount, 0)):
                child = safe(lambda: obj.getChildAtIndex(i), None)
                if child is None:
                    continue
                if (name is None or safe(lambda: child.name) == name) and (role is None or role_name(child) == role):
                    found.append(child)
                walk(child, depth + 1)

        walk(root or self.application(), 0)
        return found

    @staticmethod
    def top_window(obj):
        """The window an object lies in (the last ancestor below the application)."""
        chain = ancestors(obj)
        return chain[-1] if chain else obj

    def names(self, root, role):
        return [safe(lambda: o.name) for o in self.find(role=role, root=root)]

    @staticmethod
    def labels(obj):
        return labelled_by(obj)

    @staticmethod
    def combo_text(combo):
        """An editable combo box's text, as its text child gives it."""
        for i in range(safe(lambda: combo.childCount, 0)):
            child = safe(lambda: combo.getChildAtIndex(i), None)
            if child is not None and role_name(child) == "text":
                return text_of(child)
        return None

    def dump(self, root=None, out=print):
        def walk(obj, depth):
            for i in range(safe(lambda: obj.childCount, 0)):
                child = safe(lambda: obj.getChildAtIndex(i), None)
                if child is None:
                    continue
                states = states_of(child)
                if "showing" in states:
                    out("  " * depth + "[%s | %s] desc=%r text=%r states=%s" % (
                        role_name(child), safe(lambda: child.name), safe(lambda: child.description),
                        text_of(child), ",".join(sorted(states))))
                walk(child, depth + 1)

        walk(root or self.application(), 0)

# SPDX-License-Identifier: GPL-3.0-or-later
"""End-to-end harness for the real, built tarvolo program.

A Session gives one test run its own world: an Xvfb display, a private D-Bus session bus that
activates nothing, the accessibility bus on it (so the window's widgets can be read back through
AT-SPI), and a sandboxed HOME with an XDG Downloads folder. Inside it the test starts the program,
drags files onto it from a GTK program (a drag source of another toolkit, over XDND), drives the
pointer and keyboard with xdotool and reads the window back through its accessibility tree.

Every helper process runs in its own process group; the session stops exactly those groups.
Waiting is done by polling a condition against a deadline.

Only the standard library is used here. The GTK drag source and the AT-SPI reader are separate
scripts run with the interpreter running this module, which must therefore see python3-gi
(Debian's /usr/bin/python3 does).
"""

import argparse
import glob
import json
import os
import queue
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
COMPLETE_TITLE = "✅ Merge Complete"  # the title of the alert a successful merge ends in


def spoken_title(title):
    """The name screen readers get for an alert titled title: the title without its check mark."""
    return title.removeprefix("✅ ")
# Debian's interpreter sees python3-gi; another one on PATH (a virtualenv, pyenv) may not.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


class HarnessError(Exception):
    pass


def parse_test_arguments():
    """The arguments every end-to-end test takes: the program under test and a folder for artifacts."""
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--desktop-entry", help="the built desktop entry, for tests of launching")
    return parser.parse_args()


def run_test(label, main):
    """Runs one end-to-end test's main(), prints how it went and exits with its status."""
    started = time.monotonic()
    try:
        status = main()
    except HarnessError as error:
        print(f"{label}: FAILED: {error}", file=sys.stderr)
        sys.exit(1)
    print(f"{label}: passed in {time.monotonic() - started:.1f} s")
    sys.exit(status)


def merged_bytes(inputs):
    """The merged file of (name, bytes) inputs, in their order: one fenced block each."""
    return b"".join(b"```" + name.encode() + b"\n" + content + b"\n```\n\n" for name, content in inputs)


def status_kib(pid, field):
    """A size from /proc/PID/status (VmRSS, VmHWM), in KiB."""
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    raise KeyError(field)


def wait_until(predicate, timeout, what, interval=0.05):
    """Polls predicate until it returns a true value, which is returned; raises after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise HarnessError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise HarnessError("missing tools (run scripts/bootstrap): " + " ".join(missing))


class Helper:
    """A process started in its own process group, with its output kept in a log file or read by line."""

    def __init__(self, name, argv, env, log_dir, read_lines=False, pass_fds=(), stdin=subprocess.DEVNULL,
                 cwd=None):
        self.name = name
        self.argv = argv
        self.log_path = os.path.join(log_dir, name + ".log")
        self._log = open(self.log_path, "wb")
        self.lines = queue.Queue()
        self.seen = []
        self.proc = subprocess.Popen(
            argv,
            env=env,
            stdin=stdin,
            stdout=subprocess.PIPE if read_lines else self._log,
            stderr=self._log,
            start_new_session=True,
            pass_fds=pass_fds,
            cwd=cwd,
        )
        self.pgid = self.proc.pid  # a new session: the process leads its own group
        if read_lines:
            self._reader = threading.Thread(target=self._read, daemon=True)
            self._reader.start()

    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self._log.write(raw)
            self._log.flush()
            self.lines.put(line)

    def next_lines(self):
        """The lines printed since the last call."""
        got = []
        while True:
            try:
                got.append(self.lines.get_nowait())
            except queue.Empty:
                break
        self.seen.extend(got)
        return got

    def wait_line(self, accept, timeout, what):
        """Waits for a printed line for which accept(line) is true and returns it."""
        def found():
            for line in self.next_lines():
                if accept(line):
                    return line
            if self._exited():
                raise HarnessError(f"{self.name} exited while waiting for {what}")
            return None
        return wait_until(found, timeout, what)

    def running(self):
        return not self._exited()

    def _exited(self):
        """Whether the group leader has exited, leaving it unreaped: while it is a zombie its
        process group id cannot be given to another process group."""
        try:
            info = os.waitid(os.P_PID, self.proc.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return True
        return info is not None

    def _kill_session(self):
        """SIGKILL for what the leader started in a process group of its own but left in its session
        (GNOME Shell starts ibus-daemon so): the session's id, the leader's, is not given to another
        process while any member is left."""
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open(f"/proc/{entry}/stat", "rb") as f:
                    fields = f.read().rsplit(b")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == self.pgid:  # the fields after the name: state, ppid, pgrp, session
                try:
                    os.kill(int(entry), signal.SIGKILL)
                except (ProcessLookupError, PermissionError):
                    pass

    def stop(self, grace=5.0):
        """Stops this helper's process group: SIGTERM, then SIGKILL after the grace period, and
        SIGKILL for whatever the leader left behind in its group."""
        if self.proc.returncode is None:
            try:
                os.killpg(self.pgid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            deadline = time.monotonic() + grace
            while not self._exited() and time.monotonic() < deadline:
                time.sleep(0.02)
            # The leader is unreaped (or still running), so the group id is still ours.
            try:
                os.killpg(self.pgid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
            self.proc.wait(timeout=grace)
        self._kill_session()
        for stream in (self.proc.stdin, self.proc.stdout):
            if stream:
                try:
                    stream.close()
                except BrokenPipeError:
                    pass
        self._log.close()
        return self.proc.returncode

    def log_text(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""


DBUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir={dir}</listen>
  <auth>EXTERNAL</auth>
  <!-- no service directories: this bus starts nothing on demand -->
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class Session:
    """One sandboxed desktop: display, session bus, accessibility bus and HOME. Use as a context manager.

    Set up in four steps: the HOME, the display (_start_display, the one step a session of another
    kind overrides), the session bus and the accessibility bus. start_app gives the program as an
    app_class."""

    def __init__(self, app, artifacts=None, screen="1280x1024x24", accessibility=True):
        self.app_path = os.path.abspath(app)
        self.screen = screen
        self.accessibility = accessibility
        self.root = tempfile.mkdtemp(prefix="tarvolo-e2e-")
        self.artifacts = artifacts or os.path.join(self.root, "artifacts")
        os.makedirs(self.artifacts, exist_ok=True)
        self.logs = os.path.join(self.root, "logs")
        os.makedirs(self.logs)
        self.home = os.path.join(self.root, "home")
        self.downloads = os.path.join(self.home, "Downloads")
        self.files = os.path.join(self.root, "files")  # where tests put the files they drop
        self.bin = os.path.join(self.root, "bin")  # put first on PATH: stand-ins for desktop programs
        self.scripts = HERE  # where the helper scripts (drag source, accessibility reader) are run from
        self.helpers = []
        self.display = None
        self.env = None

    # --- set-up and tear-down -------------------------------------------------------------------

    def __enter__(self):
        try:
            self._make_home()
            self._start_display()
            self._start_bus()
            if self.accessibility:
                self._start_accessibility()
        except BaseException:
            self.save_diagnostics()
            self.close()
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if exc_type is not None:
            self.save_diagnostics()
        self.close()
        return False

    def _make_home(self):
        for d in (self.home, self.downloads, self.files, self.bin,
                  os.path.join(self.home, ".config"), os.path.join(self.home, ".local", "share"),
                  os.path.join(self.home, ".cache")):
            os.makedirs(d, exist_ok=True)
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(runtime, mode=0o700)
        with open(os.path.join(self.home, ".config", "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        keep = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "LANG", "LC_ALL", "TZ")
        env = {k: v for k, v in os.environ.items() if k in keep}
        env.update({
            "PATH": self.bin + os.pathsep + os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_DATA_HOME": os.path.join(self.home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": runtime,
            "XDG_SESSION_TYPE": "x11",
            "LANG": env.get("LANG", "C.UTF-8"),
            "QT_QPA_PLATFORM": "xcb",
            "GDK_BACKEND": "x11",
        })
        self.env = env

    def _start_display(self):
        require_tools("Xvfb", "xdotool")
        read_fd, write_fd = os.pipe()
        xvfb = self._spawn("xvfb", ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen,
                                    "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,))
        os.close(write_fd)
        number = b""
        deadline = time.monotonic() + 15
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or not xvfb.running():
                    raise HarnessError("Xvfb did not start:\n" + xvfb.log_text())
                import select
                ready, _, _ = select.select([read_fd], [], [], 0.2)
                if ready:
                    chunk = os.read(read_fd, 32)
                    if not chunk:
                        raise HarnessError("Xvfb closed its display pipe:\n" + xvfb.log_text())
                    number += chunk
        finally:
            os.close(read_fd)
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def _start_bus(self):
        require_tools("dbus-daemon")
        bus_dir = os.path.join(self.root, "bus")
        os.makedirs(bus_dir, exist_ok=True)
        config = os.path.join(bus_dir, "session.conf")
        with open(config, "w") as f:
            f.write(DBUS_CONFIG.format(dir=bus_dir))
        bus = self._spawn("dbus-daemon", ["dbus-daemon", "--config-file=" + config, "--nofork",
                                          "--print-address=1", "--nopidfile"], read_lines=True)
        address = bus.wait_line(lambda l: l.startswith("unix:"), 10, "the session bus address")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address.strip()

    def _start_accessibility(self):
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not os.path.exists(launcher):
            raise HarnessError("at-spi-bus-launcher is missing (run scripts/bootstrap)")
        self._spawn("at-spi", [launcher, "--launch-immediately"])
        # Ready once the accessibility bus answers on the session bus.
        def ready():
            out = self.x("dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus",
                         "/org/a11y/bus", "org.a11y.Bus.GetAddress", check=False)
            return "unix:" in out
        wait_until(ready, 10, "the accessibility bus")

    def close(self):
        for helper in reversed(self.helpers):
            helper.stop()
        self.helpers = []
        if os.environ.get("TARVOLO_E2E_KEEP"):
            print(f"e2e: kept {self.root}", file=sys.stderr)
        else:
            shutil.rmtree(self.root, ignore_errors=True)

    def _spawn(self, name, argv, env=None, read_lines=False, pass_fds=(), stdin=subprocess.DEVNULL,
               cwd=None):
        taken = {h.name for h in self.helpers}
        unique, n = name, 2
        while unique in taken:
            unique, n = f"{name}-{n}", n + 1
        helper = Helper(unique, argv, env or self.env, self.logs, read_lines=read_lines, pass_fds=pass_fds,
                        stdin=stdin, cwd=cwd)
        self.helpers.append(helper)
        return helper

    def stop(self, helper, grace=5.0):
        """Stops one helper of this session and forgets it; returns its exit status."""
        code = helper.stop(grace)
        self.helpers.remove(helper)
        return code

    # --- the program under test -----------------------------------------------------------------

    def app_env(self, extra_env=None):
        """The environment the program runs in: the session's, read by the accessibility tree."""
        env = dict(self.env)
        if self.accessibility:
            env["QT_LINUX_ACCESSIBILITY_ALWAYS_ON"] = "1"
        env.update(extra_env or {})
        return env

    def start_app(self, extra_env=None, args=(), cwd=None):
        """Starts the program with these command-line arguments, in cwd (default: this one), and
        waits for its window."""
        env = self.app_env(extra_env)
        helper = self._spawn("tarvolo", [self.app_path] + list(args), env=env, cwd=cwd)
        app = self.app_class(self, helper)
        app.wait_window()
        return app

    # --- X helpers ------------------------------------------------------------------------------

    def x(self, *args, timeout=10, check=True):
        """Runs an X client (xdotool, xprop, xclip...) on this display; returns its standard output."""
        try:
            r = subprocess.run(list(args), env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError(f"{args[0]} did not finish within {timeout} s: {' '.join(map(str, args))}")
        if check and r.returncode != 0:
            raise HarnessError(f"{args[0]} failed ({r.returncode}): {r.stderr.decode(errors='replace')}")
        return r.stdout.decode("utf-8", "replace")

    def xdotool(self, *args, check=True):
        return self.x("xdotool", *[str(a) for a in args], check=check)

    def search_windows(self, *criteria):
        """Window ids matching all criteria (xdotool search --all); empty when none."""
        out = self.x("xdotool", "search", "--all", *[str(c) for c in criteria], check=False)
        return [int(w) for w in out.split()]

    def window_geometry(self, window):
        """(x, y, width, height) of a window in root coordinates."""
        values = {}
        for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    def window_title(self, window):
        out = self.x("xprop", "-id", str(window), "_NET_WM_NAME", check=False)
        _, _, value = out.partition("=")
        value = value.strip()
        if value.startswith('"') and value.endswith('"'):
            return json.loads(value)
        return None

    # --- pointer and keyboard -------------------------------------------------------------------

    def focus_window(self, window):
        """Gives the window the keyboard focus (there is no window manager to do it)."""
        self.xdotool("windowfocus", "--sync", window)

    def keys(self, *keys):
        """Types key chords (xdotool names: Tab, alt+Down, ctrl+v...) into the focused window, in order."""
        self.xdotool("key", "--clearmodifiers", *keys)

    def move_pointer(self, x, y, pace=0.01):
        """Moves the pointer; pace paces the motion events, so each is seen on its own, as a hand's are.
        (No --sync: it never returns when the pointer is already there.)"""
        self.xdotool("mousemove", int(x), int(y))
        time.sleep(pace)

    def pointer_path(self, steps):
        """Moves the pointer through steps, (x, y, pause) each, pausing pause seconds after each move;
        in one xdotool run, so that the pace holds."""
        moves = []
        for x, y, pause in steps:
            moves += ["mousemove", int(x), int(y)] + (["sleep", f"{pause:.3f}"] if pause else [])
        self.xdotool(*moves)

    def press(self):
        self.xdotool("mousedown", 1)

    def release(self):
        self.xdotool("mouseup", 1)

    def click(self):
        self.xdotool("click", 1)

    def key(self, name):
        """Presses and releases a key given by its X key symbol name, such as Escape or ctrl+n."""
        self.xdotool("key", name)

    def screenshot(self, name):
        """Saves the whole screen as <artifacts>/<name>.png and returns the path."""
        path = os.path.join(self.artifacts, name + ".png")
        self.x(PYTHON, os.path.join(HERE, "x_screenshot.py"), path, timeout=20)
        return path

    def save_diagnostics(self):
        """Keeps the screen and the helpers' logs next to the artifacts, for a failed run."""
        try:
            self.screenshot("failure")
        except Exception as e:  # the display may be gone already
            print(f"e2e: no screenshot: {e}", file=sys.stderr)
        for helper in self.helpers:
            text = helper.log_text()
            if text:
                print(f"----- {helper.name} -----\n{text[-4000:]}", file=sys.stderr)

    # --- desktop stand-ins and the clipboard ---------------------------------------------------

    def write_files(self, inputs):
        """Writes (name, bytes) inputs into the session's files folder; returns their paths, in order."""
        paths = []
        for name, content in inputs:
            path = os.path.join(self.files, name)
            with open(path, "wb") as f:
                f.write(content)
            paths.append(path)
        return paths

    def expect_merged(self, expected, timeout=10):
        """The path of the one merged file in Downloads; raises unless there is exactly one and it
        holds exactly the bytes expected."""
        merged = wait_until(lambda: glob.glob(os.path.join(self.downloads, "*.txt")), timeout, "the merged file")
        if len(merged) != 1:
            raise HarnessError(f"expected one merged file in Downloads, found {merged}")
        with open(merged[0], "rb") as f:
            written = f.read()
        if written != expected:
            raise HarnessError(f"the merged file holds {written!r}, expected {expected!r}")
        return merged[0]

    def install_recorder(self, program):
        """Puts a stand-in for program first on PATH that records each call's arguments (one JSON
        list per line) and exits 0. Returns a function giving the calls recorded so far."""
        record = os.path.join(self.root, program + ".calls")
        script = os.path.join(self.bin, program)
        with open(script, "w") as f:
            f.write("#!%s\nimport json, sys\nwith open(%r, 'a') as f:\n"
                    "    f.write(json.dumps(sys.argv[1:]) + '\\n')\n" % (PYTHON, record))
        os.chmod(script, 0o755)

        def calls():
            try:
                with open(record) as f:
                    return [json.loads(line) for line in f if line.strip()]
            except FileNotFoundError:
                return []
        return calls

    def clipboard_text(self, timeout=5):
        """The text on the X clipboard (the owner must still be running), or None when there is none."""
        require_tools("xclip")
        try:
            r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=self.env,
                               capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None

    # --- drag and drop --------------------------------------------------------------------------

    def drag_source(self, paths, x=820, y=80):
        return DragSource(self, paths, x, y)

    def drag_files(self, paths, target, attempts=2):
        """Drags paths from a GTK program onto target's (an App's) window and drops them there, led
        as the drag source's drag_onto leads the pointer; True when the window took the drop. A
        drag that is not taken is cancelled and tried again, attempts times in all.
        """
        source = self.drag_source(paths)
        try:
            for attempt in range(1, attempts + 1):
                if source.drag_onto(target):
                    return True
                print(f"e2e: drag attempt {attempt} was not accepted", file=sys.stderr)
            return False
        finally:
            self.stop(source.helper)

    # --- the accessibility tree -----------------------------------------------------------------

    def accessible_tree(self, pid):
        """The accessible objects of the application with this process id, depth first, as dicts
        with role, name, depth, parent_role, x, y, width, height (screen coordinates) and states."""
        out = self.x(PYTHON, os.path.join(self.scripts, "a11y_tree.py"), str(pid), timeout=30)
        return json.loads(out)


class App:
    """The running program."""

    def __init__(self, session, helper):
        self.session = session
        self.helper = helper
        self.window = None

    @property
    def pid(self):
        return self.helper.proc.pid

    def windows(self, *criteria):
        return self.session.search_windows("--pid", self.pid, "--onlyvisible", *criteria)

    def wait_window(self, timeout=20):
        """Waits for the main window (the program's largest visible window) and returns its id."""
        def shown():
            if not self.helper.running():
                raise HarnessError("tarvolo exited early:\n" + self.helper.log_text())
            found = self.windows("--name", "")
            if not found:
                return None
            return max(found, key=lambda w: self._area(w))
        self.window = wait_until(shown, timeout, "the tarvolo window")
        return self.window

    def _area(self, window):
        try:
            _, _, w, h = self.session.window_geometry(window)
            return w * h
        except HarnessError:
            return 0

    def geometry(self):
        return self.session.window_geometry(self.window)

    def alert_shown(self, title):
        """Whether the window shows the alert titled title: a sheet inside it, not a window of its
        own, found as the accessible alert of that name."""
        return any(n["role"] == "alert" and n["name"] == spoken_title(title) and "showing" in n["states"] and n["width"] > 0
                   for n in self.accessible())

    def wait_alert(self, title, timeout=10):
        """Waits for the alert titled title and returns it, for wait_closed."""
        wait_until(lambda: self.alert_shown(title), timeout, f'the "{title}" alert', interval=0.2)
        return title

    def accessible(self):
        return self.session.accessible_tree(self.pid)

    def accessible_named(self, name, role=None, timeout=10):
        """Waits for an accessible object of the program with this name (and role) and returns it."""
        def found():
            for node in self.accessible():
                if node["name"] == name and (role is None or node["role"] == role) and node["width"] > 0:
                    return node
            return None
        return wait_until(found, timeout, f'an accessible "{name}"', interval=0.2)

    def list_rows(self):
        """The names of the rows of the program's visible lists, in order."""
        return [n["name"] for n in self.accessible() if n["role"] == "list item" and n["parent_role"] == "list"]

    def expect_rows(self, names, timeout=10):
        """Waits for the list to show rows and raises unless they are names, in this order."""
        rows = wait_until(lambda: self.list_rows() or None, timeout, "the file list's rows", interval=0.2)
        if rows != list(names):
            raise HarnessError(f"the list shows {rows}, expected {list(names)}")

    def list_items(self):
        """The accessible rows of the program's lists, in order."""
        return [n for n in self.accessible() if n["role"] == "list item" and n["parent_role"] == "list"]

    def drag_within(self, node, to_x, to_y):
        """Presses on node (an accessible object), drags in small paced steps to (to_x, to_y) on
        screen, hovers there a moment and releases: a drag inside the program itself."""
        s = self.session
        x, y = node["x"] + min(100, node["width"] // 2), node["y"] + node["height"] // 2
        s.move_pointer(x, y)
        s.press()
        steps = [(x, y + (3 * i if to_y > y else -3 * i), 0.02) for i in range(1, 6)]  # past the threshold
        start_y = y + (15 if to_y > y else -15)
        steps += [(x + (to_x - x) * t / 10, start_y + (to_y - start_y) * t / 10, 0.02) for t in range(1, 11)]
        steps += [(to_x + 1, to_y, 0.05), (to_x, to_y, 0.1)]
        s.pointer_path(steps)
        s.release()

    def click(self, node):
        """Clicks the middle of an accessible object."""
        self.session.move_pointer(node["x"] + node["width"] // 2, node["y"] + node["height"] // 2)
        self.session.click()

    def message(self, starts, timeout=10):
        """The text of the program's accessible object whose name starts with starts (an alert's
        message), once there is one."""
        return wait_until(lambda: next((n["name"] for n in self.accessible() if n["name"].startswith(starts)), None),
                          timeout, f'a message starting "{starts}"', interval=0.2)

    # --- the flows the tests share ----------------------------------------------------------------

    def drop(self, paths, what="the drop"):
        """Drags paths onto the window from another program; raises unless the window takes them."""
        if not self.session.drag_files(paths, self):
            raise HarnessError(f"the window did not take {what}")

    def merge(self, title=COMPLETE_TITLE, timeout=10):
        """Clicks "Merge to Text File" and waits for the alert the merge ends in, titled title (the
        merge-complete alert unless told, "Error" for a failure); returns the alert."""
        self.click(self.accessible_named("Merge to Text File", role="push button"))
        return self.wait_alert(title, timeout=timeout)

    def dismiss(self, alert, button="OK"):
        """Clicks the alert's button (OK unless told) and waits until the alert is gone."""
        self.click(self.accessible_named(button, role="push button"))
        self.wait_closed(alert)

    def merge_and_dismiss(self, title=COMPLETE_TITLE, timeout=10):
        """A merge whose alert is dismissed with OK at once."""
        self.dismiss(self.merge(title, timeout))

    def wait_closed(self, alert, timeout=10):
        """Waits until the alert is no longer shown."""
        wait_until(lambda: not self.alert_shown(alert), timeout, f'the "{alert}" alert to close', interval=0.2)

    def stop(self):
        """Stops the program; returns its exit status."""
        return self.session.stop(self.helper)

    def stop_cleanly(self):
        """Stops the program and raises unless it ended as asked (0, or by the SIGTERM it was sent)."""
        if self.stop() not in (0, -signal.SIGTERM):
            raise HarnessError("tarvolo did not end cleanly")


Session.app_class = App  # the program in a session of another kind is a subclass of App


class DragSource:
    """A GTK window of its own process that offers files as text/uri-list when dragged."""

    def __init__(self, session, paths, x, y):
        self.session = session
        uris_env = dict(session.env)
        uris_env["NO_AT_BRIDGE"] = "1"  # the source needs no accessibility of its own
        self.helper = session._spawn("drag-source", [PYTHON, os.path.join(session.scripts, "gtk_drag_source.py"),
                                                     str(x), str(y)] + [os.path.abspath(p) for p in paths],
                                     env=uris_env, read_lines=True)
        line = self.helper.wait_line(lambda l: l.startswith("READY "), 15, "the drag source window")
        _, window = line.split()
        self.window = int(window)
        self.x, self.y, self.width, self.height = session.window_geometry(self.window)

    def _events(self):
        return self.helper.next_lines()

    def _action_within(self, seconds):
        """The target's latest answer (0: not accepted) after waiting up to seconds for a change."""
        deadline = time.monotonic() + seconds
        while True:
            for e in self._events():
                if e.startswith("ACTION "):
                    self.action = int(e.split()[1])
            if self.action or time.monotonic() >= deadline:
                return self.action
            time.sleep(0.01)

    def drag_onto(self, app, step=20):
        """One drag from this window over app's window; True when the drop was taken."""
        s = self.session
        self._events()  # forget what came before
        self.action = 0
        sx, sy = self.x + self.width // 2, self.y + self.height // 2
        s.move_pointer(sx, sy)
        s.press()
        # Past the drag threshold in small paced steps, until GTK starts the drag.
        s.pointer_path([(sx - 2 * i, sy + (i % 2), 0.01) for i in range(1, 13)])
        try:
            self.helper.wait_line(lambda l: l == "BEGIN", 3, "the drag to begin")
        except HarnessError:
            s.release()
            return False

        ax, ay, aw, ah = app.geometry()
        cx = ax + aw // 2
        # Across to the middle of the window...
        x0, y0 = sx - 24, sy
        mid = ay + ah // 2
        s.pointer_path([(x0 + (cx - x0) * t / 10, y0 + (mid - y0) * t / 10, 0.01) for t in range(1, 11)])
        # ...then outwards from there, up and down its middle column, hovering with tiny moves at
        # each stop so that the target's answer reaches the source, until the target accepts.
        stops = [mid]
        for k in range(1, ah // (2 * step) + 1):
            stops += [mid - k * step, mid + k * step]
        y = mid
        for y in (v for v in stops if ay + 10 <= v < ay + ah - 10):
            s.pointer_path([(cx + 1, y, 0.02), (cx, y, 0)])
            if self._action_within(0.2):
                break
        accepted = bool(self.action)
        if accepted:
            s.pointer_path([(cx + 1, y, 0.03), (cx, y, 0.03)])
            accepted = bool(self._action_within(0.1))
        if accepted:
            s.release()
        else:
            s.key("Escape")
            s.release()
        # GTK reports a refused or cancelled drag (drag-failed) before the drag's end.
        end = self.helper.wait_line(lambda l: l == "END" or l.startswith("FAILED"), 10, "the end of the drag")
        return accepted and end == "END"

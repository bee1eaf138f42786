# SPDX-License-Identifier: GPL-3.0-or-later
"""The end-to-end harness under GNOME: the Wayland session of wayland_session.py with a headless GNOME
Shell in place of sway.

GNOME Shell runs headless on one virtual monitor, without Xwayland, in unsafe mode, which opens its
Eval, Screenshot and Introspect interfaces to the test. It needs a session bus before it starts, and a
system bus of its own so that it never talks to the machine's. Input comes from a pointer and a
keyboard that the shell itself creates as Clutter virtual devices (through Eval), kept for the whole
session: the pointer moves to absolute positions, and the seat has a keyboard while it exists.
Windows and their frames are read from the shell's window list (Eval), their titles and app ids from
org.gnome.Shell.Introspect, the screen through org.gnome.Shell.Screenshot. All D-Bus calls go
through one client of the tests' own (desktop_bus.py) kept for the session.

The whole session runs as the unprivileged user the sway session uses.
"""

import json
import os
import shutil
import subprocess
import time

import tarvolo_e2e as e2e
from tarvolo_e2e import HarnessError, require_tools, wait_until
from wayland_session import WaylandApp, WaylandDragSource, WaylandSession

SHELL = ("org.gnome.Shell", "/org/gnome/Shell", "org.gnome.Shell")
SCREENSHOT = ("org.gnome.Shell.Screenshot", "/org/gnome/Shell/Screenshot", "org.gnome.Shell.Screenshot")
INTROSPECT = ("org.gnome.Shell.Introspect", "/org/gnome/Shell/Introspect", "org.gnome.Shell.Introspect")

# Run once the shell is up: out of the overview it starts in, no notification banners over the
# windows, and the virtual pointer and keyboard.
SET_UP = """
const {Clutter} = imports.gi;
Main.overview.hide();
Main.messageTray.bannerBlocked = true;
const seat = Clutter.get_default_backend().get_default_seat();
global.tarvoloPointer = seat.create_virtual_device(Clutter.InputDeviceType.POINTER_DEVICE);
global.tarvoloKeyboard = seat.create_virtual_device(Clutter.InputDeviceType.KEYBOARD_DEVICE);
true
"""

WINDOWS = """
global.get_window_actors().map(a => a.meta_window).map(w => {
    const f = w.get_frame_rect(), b = w.get_buffer_rect();
    return {id: w.get_id(), pid: w.get_pid(), title: w.get_title(), focus: w.has_focus(),
            x: f.x, y: f.y, width: f.width, height: f.height,
            surface_x: b.x, surface_y: b.y};
})
"""


def without_leak_check(env):
    """env with the sanitizer build's leak check off. Qt's Wayland platform leaves its Wayland
    objects, and the clipboard's data source with them, to the process's end, which fails every
    normal exit (a click on Close) there; the leak check runs in the X11 and the unit tests."""
    asan = env.get("ASAN_OPTIONS", "")
    env["ASAN_OPTIONS"] = (asan + ":" if asan else "") + "detect_leaks=0"
    return env


class DesktopBus:
    """The calls a session makes on its session bus through desktop_bus.py, started by start_bus_client
    (as the session's user, with the interpreter given)."""

    bus_client = None

    def start_bus_client(self, python=e2e.PYTHON):
        self.bus_client = self._spawn("desktop-bus", [python, os.path.join(self.scripts, "desktop_bus.py")],
                                      read_lines=True, stdin=subprocess.PIPE)
        self.bus_client.wait_line(lambda l: l == "READY", 15, "the D-Bus client")

    def bus_call(self, target, method, signature="", args=(), pipe=None):
        """Calls method of target, (destination, path, interface), on the session bus; its reply.
        With pipe (a PNG's path), the raw image written into a pipe passed last is saved there."""
        request = {"call": [*target, method, signature, list(args)]}
        if pipe:
            request["pipe"] = pipe
        return self._ask(request, f"{method} of {target[2]}")

    def _ask(self, request, what):
        client = self.bus_client
        client.next_lines()
        client.proc.stdin.write((json.dumps(request) + "\n").encode())
        client.proc.stdin.flush()
        answer = client.wait_line(lambda l: l.startswith("OK ") or l.startswith("ERROR "), 30, what)
        if answer.startswith("ERROR "):
            raise HarnessError(f"{what}: {answer[6:]}")
        return json.loads(answer[3:])

    # The windows as views() lists them (the session's own): each with its frame (x, y, width,
    # height) and title; view() is the Wayland session's.
    def window_geometry(self, window):
        v = self.view(window)
        return v["x"], v["y"], v["width"], v["height"]

    def window_title(self, window):
        try:
            return self.view(window)["title"]
        except HarnessError:
            return None

    def png_pixels(self, path, width, height):
        """The colours of a PNG of width × height, row by row, as (r, g, b) tuples."""
        rows = self._ask({"pixels": [path, 0, 0, width, height]}, "the screenshot's pixels")
        return [tuple(p) for row in rows for p in row]

    def shot_path(self, name):
        """Where the compositor (as the session's user) saves the screenshot name."""
        folder = os.path.join(self.root, "shots")
        if not os.path.isdir(folder):
            os.makedirs(folder)
            if self.user:
                os.chown(folder, *self.user)
        return os.path.join(folder, name + ".png")

    def save_diagnostics(self):
        if self.bus_client and self.bus_client.running():
            try:
                self.screenshot("failure")
            except Exception as error:
                print(f"e2e: no screenshot: {error}")
        for helper in self.helpers:
            text = helper.log_text() if helper is not self.bus_client else ""  # its log is its answers
            if text:
                print(f"----- {helper.name} -----\n{text[-4000:]}")


class GnomeSession(DesktopBus, WaylandSession):
    """One sandboxed GNOME desktop: headless GNOME Shell, session and system bus, accessibility bus
    and HOME."""

    scripts_used = WaylandSession.scripts_used + ("desktop_bus.py",)

    def __init__(self, app, artifacts=None, output=(1280, 1024), accessibility=True, xwayland=False):
        super().__init__(app, None, artifacts=artifacts, output=output, accessibility=accessibility)
        self.xwayland = xwayland  # whether the shell runs its X11 display, as a GNOME session does

    # --- set-up -----------------------------------------------------------------------------------

    def _start_display(self):
        self._become_user()
        self.env.update({"XDG_CURRENT_DESKTOP": "GNOME", "XDG_SESSION_DESKTOP": "gnome"})
        self._start_bus()
        self._start_system_bus()
        self._start_compositor()

    def _start_bus(self):
        # The shell needs the session bus before it starts; the base's set-up asks again after.
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            super()._start_bus()

    def _start_system_bus(self):
        """A bus of the session's own where the shell looks for the system's services: it finds none
        (no logind, no accounts, no network) and goes on without them."""
        folder = os.path.join(self.root, "system-bus")
        os.makedirs(folder)
        if self.user:
            os.chown(folder, *self.user)
        config = os.path.join(folder, "bus.conf")
        with open(config, "w") as f:
            f.write(e2e.DBUS_CONFIG.format(dir=folder))
        bus = self._spawn("system-bus", ["dbus-daemon", "--config-file=" + config, "--nofork",
                                         "--print-address=1", "--nopidfile"], read_lines=True)
        address = bus.wait_line(lambda l: l.startswith("unix:"), 10, "the system bus address")
        self.env["DBUS_SYSTEM_BUS_ADDRESS"] = address.strip()

    def _start_compositor(self):
        require_tools("gnome-shell")
        width, height = self.output
        self.shell = self._spawn("gnome-shell", ["gnome-shell", "--headless", "--wayland",
                                                 *([] if self.xwayland else ["--no-x11"]),
                                                 f"--virtual-monitor={width}x{height}", "--unsafe-mode"])
        self.start_bus_client()

        def answers():
            if not self.shell.running():
                raise HarnessError("gnome-shell exited:\n" + self.shell.log_text()[-3000:])
            try:
                # Up once its start-up (which ends by showing the overview) is over.
                return self.eval("!Main.layoutManager._startingUp && !Main.overview.animationInProgress")
            except HarnessError:
                return False
        wait_until(answers, 30, "GNOME Shell to start up", interval=0.1)
        runtime = self.env["XDG_RUNTIME_DIR"]
        sockets = [n for n in os.listdir(runtime) if n.startswith("wayland-") and not n.endswith(".lock")]
        if not sockets:
            raise HarnessError("GNOME Shell answers but offers no Wayland socket")
        self.env["WAYLAND_DISPLAY"] = sockets[0]
        if self.xwayland:
            # As a GNOME session hands them to its programs.
            for variable in ("DISPLAY", "XAUTHORITY"):
                self.env[variable] = self.eval(f"imports.gi.GLib.getenv('{variable}')")
        self.eval(SET_UP)
        wait_until(lambda: self.eval("!Main.overview.visible && !Main.overview.animationInProgress"), 10,
                   "the overview to close", interval=0.1)

    def app_env(self, extra_env=None):
        return without_leak_check(super().app_env(extra_env))

    def eval(self, script):
        """The value of a script run inside GNOME Shell."""
        ok, value = self.bus_call(SHELL, "Eval", "s", [script])
        if not ok:
            raise HarnessError(f"GNOME Shell could not run a script: {value}")
        return json.loads(value) if value else None

    # --- the compositor's view of the windows -----------------------------------------------------

    def outputs(self):
        return self.eval("Main.layoutManager.monitors.map(m => ({x: m.x, y: m.y, width: m.width, height: m.height}))")

    def views(self):
        """Every window the shell shows, with its process, title, focus, frame (x, y, width, height:
        the window without its shadow) and the place of its surface (surface_x, surface_y)."""
        return self.eval(WINDOWS)

    def introspected(self, window):
        """The window as org.gnome.Shell.Introspect lists it (title, app-id, wm-class...), or None."""
        [windows] = self.bus_call(INTROSPECT, "GetWindows")
        return windows.get(str(window))

    def move_window(self, window, x, y):
        self.eval(f"global.get_window_actors().map(a => a.meta_window).find(w => w.get_id() == {int(window)})"
                  f".move_frame(true, {int(x)}, {int(y)}); true")

    # --- pointer and keyboard ----------------------------------------------------------------------

    def _device(self, call):
        self.eval("const {Clutter, GLib} = imports.gi;"
                  f"global.tarvolo{call}; true")

    def move_pointer(self, x, y, pace=0.01):
        self._device(f"Pointer.notify_absolute_motion(GLib.get_monotonic_time(), {float(x)}, {float(y)})")
        time.sleep(pace)

    def _button(self, state):
        self._device(f"Pointer.notify_button(GLib.get_monotonic_time(), Clutter.BUTTON_PRIMARY, "
                     f"Clutter.ButtonState.{state})")

    def press(self):
        self._button("PRESSED")

    def release(self):
        self._button("RELEASED")

    def key(self, name):
        """Presses and releases a key given by its key symbol name (Return, Escape, Tab)."""
        for state in ("PRESSED", "RELEASED"):
            self._device(f"Keyboard.notify_keyval(GLib.get_monotonic_time(), Clutter.KEY_{name}, "
                         f"Clutter.KeyState.{state})")

    # --- the screen --------------------------------------------------------------------------------

    def screenshot(self, name, region=None):
        """Saves the screen (or region, (x, y, width, height), of it) as <artifacts>/<name>.png."""
        shot = self.shot_path(name)
        if region:
            ok, _ = self.bus_call(SCREENSHOT, "ScreenshotArea", "iiiibs", [*map(int, region), False, shot])
        else:
            ok, _ = self.bus_call(SCREENSHOT, "Screenshot", "bbs", [False, False, shot])
        if not ok:
            raise HarnessError("GNOME Shell took no screenshot")
        path = os.path.join(self.artifacts, name + ".png")
        shutil.copyfile(shot, path)
        return path

    def pixels(self, x, y, width, height):
        """The colours of a region of the screen, row by row, as (r, g, b) tuples."""
        return self.png_pixels(self.screenshot("pixels", (x, y, width, height)), width, height)

    def clipboard_text(self, timeout=5):
        raise HarnessError("the GNOME session reads no clipboard: GNOME Shell offers no data control")

    # --- the drag source ---------------------------------------------------------------------------

    def drag_source(self, paths, x=None, y=60):
        # At the screen's right, clear of the program's window, which the shell places left of centre.
        return ShellDragSource(self, paths, self.output[0] - 200 if x is None else x, y)


class ShellApp(WaylandApp):
    """The running program, its windows found by process id in the compositor's window list, as a
    session's views() gives it (GNOME Shell's, KWin's)."""

    def windows(self, *criteria):
        return [v["id"] for v in self.session.views() if v["pid"] == self.pid]

    def wait_window(self, timeout=20):
        def shown():
            if not self.helper.running():
                raise HarnessError("tarvolo exited early:\n" + self.helper.log_text())
            mine = [v for v in self.session.views() if v["pid"] == self.pid and v["width"] > 0]
            return max(mine, key=lambda v: v["width"] * v["height"])["id"] if mine else None
        self.window = wait_until(shown, timeout, "the tarvolo window", interval=0.1)
        return self.window

    def accessible(self):
        """The accessibility tree with positions on the screen: the reader's positions are the
        surface's, which lies where the shell placed it (shadow included)."""
        v = self.view()
        nodes = self.session.accessible_tree(self.pid)
        for n in nodes:
            n["x"] += v["surface_x"]
            n["y"] += v["surface_y"]
        return nodes


GnomeSession.app_class = ShellApp


class ShellDragSource(WaylandDragSource):
    """The GTK drag source as a Wayland client, moved by the compositor to x, y (move_window)."""

    def __init__(self, session, paths, x, y):
        self._start(session, paths)
        window = wait_until(lambda: next((v["id"] for v in session.views()
                                          if v["pid"] == self.helper.proc.pid and v["width"] > 0), None),
                            10, "the drag source's window", interval=0.1)
        session.move_window(window, x, y)
        wait_until(lambda: session.window_geometry(window)[:2] == (x, y), 10, "the drag source in its place",
                   interval=0.1)
        self.window = window
        self.x, self.y, self.width, self.height = session.window_geometry(window)

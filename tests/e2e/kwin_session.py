# SPDX-License-Identifier: GPL-3.0-or-later
"""The end-to-end harness under KDE's KWin: the Wayland session of wayland_session.py with KWin
running virtual (no outputs or input devices of the machine) in place of sway.

Input comes through KWin's fake input protocol from a client of the tests' own (kwin_fake_input),
which KWin offers to anyone when started with KWIN_WAYLAND_NO_PERMISSION_CHECKS=1. Windows are read
with small KWin scripts loaded over D-Bus, which print their findings into KWin's log. Screenshots
come from org.kde.KWin.ScreenShot2, which KWin grants only to programs whose desktop entry names the
interface: the D-Bus client (desktop_bus.py) runs from a copy of the interpreter of its own, and an
entry in the sandbox's HOME names that copy.

KWin's packaged binary carries a file capability that some containers refuse to run; a plain copy
in the sandbox runs. The whole session runs as the unprivileged user the sway session uses.
"""

import itertools
import json
import os
import shutil

import tarvolo_e2e as e2e
from gnome_session import DesktopBus, ShellApp, ShellDragSource, without_leak_check
from tarvolo_e2e import HarnessError, require_tools, wait_until
from wayland_session import WaylandSession

SCREENSHOT = ("org.kde.KWin", "/org/kde/KWin/ScreenShot2", "org.kde.KWin.ScreenShot2")
SCRIPTING = ("org.kde.KWin", "/Scripting", "org.kde.kwin.Scripting")
SOCKET = "wayland-tarvolo"

WINDOWS = """
print("{token} " + JSON.stringify(workspace.clientList().map(c => ({{
    id: String(c.internalId), pid: c.pid, title: c.caption, focus: c.active,
    x: c.frameGeometry.x, y: c.frameGeometry.y, width: c.frameGeometry.width, height: c.frameGeometry.height,
    surface_x: c.bufferGeometry.x, surface_y: c.bufferGeometry.y, resource_class: c.resourceClass,
    decorated: c.frameGeometry.height > c.bufferGeometry.height}}))));
"""

MOVE = """
for (const c of workspace.clientList()) {{
    if (String(c.internalId) == "{window}")
        c.frameGeometry = {{x: {x}, y: {y}, width: c.frameGeometry.width, height: c.frameGeometry.height}};
}}
print("{token} moved");
"""


class KWinSession(DesktopBus, WaylandSession):
    """One sandboxed KDE desktop: KWin on Wayland, session bus, accessibility bus and HOME."""

    scripts_used = WaylandSession.scripts_used + ("desktop_bus.py",)

    def __init__(self, app, input_client, artifacts=None, output=(1280, 1024), accessibility=True):
        super().__init__(app, input_client, artifacts=artifacts, output=output, accessibility=accessibility)
        self._tokens = itertools.count(1)

    # --- set-up -----------------------------------------------------------------------------------

    def _start_display(self):
        self._become_user()
        self.env.update({"XDG_CURRENT_DESKTOP": "KDE", "XDG_SESSION_DESKTOP": "KDE", "KDE_FULL_SESSION": "true"})
        self._start_bus()
        python = self._screenshot_client()
        self._start_compositor()
        self.start_bus_client(python)
        self._start_input()

    def _start_bus(self):
        # KWin needs the session bus before it starts; the base's set-up asks again after.
        if "DBUS_SESSION_BUS_ADDRESS" not in self.env:
            super()._start_bus()

    def _own_copy(self, program, name):
        """A plain copy of program in the sandbox, the session user's, under name."""
        folder = os.path.join(self.root, "programs")
        os.makedirs(folder, exist_ok=True)
        copy = os.path.join(folder, name)
        shutil.copy(os.path.realpath(program), copy)
        if self.user:
            os.chown(folder, *self.user)
            os.chown(copy, *self.user)
        return copy

    def _screenshot_client(self):
        """The interpreter copy the D-Bus client runs from, and the desktop entry that lets it take
        screenshots; returns the copy's path."""
        python = self._own_copy(e2e.PYTHON, "tarvolo-e2e-desktop-bus")
        applications = os.path.join(self.home, ".local", "share", "applications")
        os.makedirs(applications, exist_ok=True)
        entry = os.path.join(applications, "tarvolo-e2e-desktop-bus.desktop")
        with open(entry, "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=tarvolo end-to-end D-Bus client\n"
                    f"Exec={python}\nNoDisplay=true\n"
                    "X-KDE-DBUS-Restricted-Interfaces=org.kde.KWin.ScreenShot2\n")
        if self.user:
            for path in (os.path.join(self.home, ".local"), os.path.dirname(applications), applications, entry):
                os.chown(path, *self.user)
        return python

    def _start_compositor(self):
        require_tools("kwin_wayland")
        kwin = self._own_copy(shutil.which("kwin_wayland"), "kwin_wayland")
        width, height = self.output
        env = dict(self.env)
        env.pop("QT_QPA_PLATFORM", None)  # KWin picks its own
        env.update({"KWIN_WAYLAND_NO_PERMISSION_CHECKS": "1", "QT_LOGGING_RULES": "kwin_scripting.debug=true"})
        self.kwin = self._spawn("kwin", [kwin, "--virtual", f"--width={width}", f"--height={height}",
                                         f"--socket={SOCKET}", "--no-lockscreen", "--no-global-shortcuts",
                                         "--no-kactivities"], env=env)
        runtime = self.env["XDG_RUNTIME_DIR"]

        def up():
            if not self.kwin.running():
                raise HarnessError("kwin_wayland exited:\n" + self.kwin.log_text()[-3000:])
            return os.path.exists(os.path.join(runtime, SOCKET))
        wait_until(up, 30, "KWin's Wayland socket", interval=0.05)
        self.env["WAYLAND_DISPLAY"] = SOCKET

    def _start_input(self):
        super()._start_input()
        wait_until(lambda: self._has_scripting(), 30, "KWin's scripting on the session bus", interval=0.1)

    def _has_scripting(self):
        if not self.kwin.running():
            raise HarnessError("kwin_wayland exited:\n" + self.kwin.log_text()[-3000:])
        try:
            self.bus_call(("org.kde.KWin", "/KWin", "org.freedesktop.DBus.Peer"), "Ping")
            return True
        except HarnessError:
            return False

    def app_env(self, extra_env=None):
        return without_leak_check(super().app_env(extra_env))

    # --- KWin scripts -----------------------------------------------------------------------------

    def run_script(self, source):
        """Runs a KWin script whose source has {token} where it prints its one answer line; returns
        the rest of that line."""
        token = f"tarvolo-e2e-{next(self._tokens)}"
        path = os.path.join(self.root, token + ".js")
        with open(path, "w") as f:
            f.write(source.replace("{token}", token))
        os.chmod(path, 0o644)
        self.bus_call(SCRIPTING, "loadScript", "ss", [path, token])
        self.bus_call(SCRIPTING, "start")
        try:
            def printed():
                for line in self.kwin.log_text().splitlines():
                    start = line.find(token + " ")
                    if start >= 0:
                        return line[start + len(token) + 1:]
                return None
            return wait_until(printed, 10, "KWin's script to answer", interval=0.02)
        finally:
            self.bus_call(SCRIPTING, "unloadScript", "s", [token])

    # --- the compositor's view of the windows -----------------------------------------------------

    def outputs(self):
        return [{"x": 0, "y": 0, "width": self.output[0], "height": self.output[1]}]

    def views(self):
        """Every window KWin shows, with its process, title, focus, frame (x, y, width, height), the
        place of its surface (surface_x, surface_y) and whether KWin decorates it (its frame
        taller than its surface)."""
        return json.loads(self.run_script(WINDOWS.format(token="{token}")))

    def move_window(self, window, x, y):
        self.run_script(MOVE.format(token="{token}", window=window, x=int(x), y=int(y)))

    # --- the screen --------------------------------------------------------------------------------

    def screenshot(self, name, region=None):
        """Saves the screen (or region, (x, y, width, height), of it) as <artifacts>/<name>.png."""
        shot = self.shot_path(name)
        x, y, width, height = region or (0, 0, *self.output)
        self.bus_call(SCREENSHOT, "CaptureArea", "iiuua{sv}h", [int(x), int(y), int(width), int(height), {}],
                      pipe=shot)
        path = os.path.join(self.artifacts, name + ".png")
        shutil.copyfile(shot, path)
        return path

    def pixels(self, x, y, width, height):
        return self.png_pixels(self.screenshot("pixels", (x, y, width, height)), width, height)

    # --- the drag source ---------------------------------------------------------------------------

    def drag_source(self, paths, x=None, y=40):
        # At the screen's right, clear of the program's window, which KWin centres.
        return ShellDragSource(self, paths, self.output[0] - 200 if x is None else x, y)


KWinSession.app_class = ShellApp

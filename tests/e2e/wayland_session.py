# SPDX-License-Identifier: GPL-3.0-or-later
"""The end-to-end harness on Wayland: the session of tarvolo_e2e.py with a headless sway in place of
Xvfb.

sway runs with the headless backend and the pixman renderer, no Xwayland and no input devices; a
client of the tests' own (virtual_input) gives it one pointer and one keyboard through the wlroots
virtual-pointer and the virtual-keyboard protocols, kept for the whole session so that the focus
they give stays put. Windows are found in sway's tree (swaymsg), the screen is read with grim and
the clipboard with wl-paste.

sway refuses to run as root. Started by root (as CI is), the whole session runs as an unprivileged
user, nobody unless TARVOLO_E2E_USER names another, in a sandbox that user owns; whatever that user
cannot read where it lies (the program with its clipboard keeper, the scripts, the input client) is
copied into the sandbox.
"""

import json
import os
import pwd
import shutil
import subprocess
import time

import tarvolo_e2e as e2e
from tarvolo_e2e import HarnessError, require_tools, wait_until

SWAY_CONFIG = """xwayland disable
output HEADLESS-1 mode {width}x{height} position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
# The drag source floats in the top left corner, clear of the centred program window.
for_window [app_id="tarvolo-e2e-drag-source"] floating enable, resize set 160 160, move position 20 20
"""


class WaylandSession(e2e.Session):
    """One sandboxed Wayland desktop: headless sway, session bus, accessibility bus and HOME."""

    scripts_used = ("a11y_tree.py", "gtk_drag_source.py")  # run by the session's user

    def __init__(self, app, input_client, artifacts=None, output=(1280, 800), accessibility=True):
        super().__init__(app, artifacts=artifacts, accessibility=accessibility)
        self.input_client = os.path.abspath(input_client) if input_client else None  # None: the compositor's own
        self.output = output
        self.user = None  # (uid, gid) the session runs as, when started by root
        self.as_user = []
        self.input = None
        self.sway = None

    # --- set-up -----------------------------------------------------------------------------------

    def _start_display(self):
        """The one step of the base's set-up that differs: sway in place of Xvfb, run as the
        session's user, with the virtual pointer and keyboard."""
        self._become_user()
        self._start_compositor()
        self._start_input()

    def _become_user(self):
        """Hands the sandbox to the unprivileged user when run as root; points the session at Wayland."""
        for var in ("DISPLAY",):
            self.env.pop(var, None)
        self.env.update({
            "XDG_SESSION_TYPE": "wayland",
            "QT_QPA_PLATFORM": "wayland",
            "GDK_BACKEND": "wayland",
            "WLR_BACKENDS": "headless",
            "WLR_RENDERER": "pixman",
            "WLR_LIBINPUT_NO_DEVICES": "1",
        })
        if os.geteuid() != 0:
            return
        require_tools("setpriv")
        name = os.environ.get("TARVOLO_E2E_USER", "nobody")
        try:
            entry = pwd.getpwnam(name)
        except KeyError:
            raise HarnessError(f"no user {name!r} to run the Wayland session as")
        self.user = (entry.pw_uid, entry.pw_gid)
        self.as_user = ["setpriv", f"--reuid={entry.pw_uid}", f"--regid={entry.pw_gid}", "--clear-groups", "--"]
        os.chmod(self.root, 0o755)
        os.makedirs(os.path.join(self.root, "bus"))  # the session bus's socket folder, the user's too
        for folder, dirs, files in os.walk(self.root):
            for item in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                os.lchown(item, *self.user)
        built = self.app_path
        self.app_path = self._reachable(self.app_path)
        # The clipboard keeper is looked for beside the program: where the program was copied, so is it.
        if self.app_path != built:
            self._reachable(os.path.join(os.path.dirname(built), "tarvolo-clipboard"),
                            os.path.dirname(self.app_path))
        if self.input_client:
            self.input_client = self._reachable(self.input_client)
        copied = os.path.join(self.root, "scripts")
        for script in self.scripts_used:
            if self._reachable(os.path.join(self.scripts, script), copied) != os.path.join(self.scripts, script):
                self.scripts = copied
        if self.scripts == copied:
            for script in self.scripts_used:
                self._reachable(os.path.join(e2e.HERE, script), copied)

    def _reachable(self, path, into=None):
        """path itself when the session's user may read and run it, else a copy in the sandbox."""
        if subprocess.run(self.as_user + ["test", "-r", path, "-a", "-x", os.path.dirname(path)]).returncode == 0:
            return path
        into = into or os.path.join(self.root, "programs")
        os.makedirs(into, exist_ok=True)
        os.chown(into, *self.user)
        copy = os.path.join(into, os.path.basename(path))
        shutil.copy2(path, copy)
        os.chown(copy, *self.user)
        return copy

    def _start_compositor(self):
        require_tools("sway", "swaymsg", "grim", "wl-paste")
        config = os.path.join(self.root, "sway.conf")
        with open(config, "w") as f:
            f.write(SWAY_CONFIG.format(width=self.output[0], height=self.output[1]))
        runtime = self.env["XDG_RUNTIME_DIR"]
        self.sway = self._spawn("sway", ["sway", "--config", config])

        def ready():
            if not self.sway.running():
                raise HarnessError("sway exited:\n" + self.sway.log_text())
            names = os.listdir(runtime)
            display = [n for n in names if n.startswith("wayland-") and not n.endswith(".lock")]
            ipc = [n for n in names if n.startswith("sway-ipc.") and n.endswith(".sock")]
            return (display[0], ipc[0]) if display and ipc else None
        display, ipc = wait_until(ready, 15, "sway's sockets")
        self.env["WAYLAND_DISPLAY"] = display
        self.env["SWAYSOCK"] = os.path.join(runtime, ipc)
        wait_until(lambda: self.outputs(), 10, "sway's headless output")

    def _start_input(self):
        width, height = self.output
        self.input = self._spawn("virtual-input", [self.input_client, str(width), str(height)],
                                 read_lines=True, stdin=subprocess.PIPE)
        self.input.wait_line(lambda l: l == "READY", 10, "the virtual pointer and keyboard")

    def _spawn(self, name, argv, env=None, read_lines=False, pass_fds=(), stdin=subprocess.DEVNULL,
               cwd=None):
        return super()._spawn(name, self.as_user + list(argv), env=env, read_lines=read_lines,
                              pass_fds=pass_fds, stdin=stdin, cwd=cwd)

    def install_recorder(self, program):
        """The base's stand-in for program, owned by the session's user like the rest of its HOME."""
        calls = super().install_recorder(program)
        if self.user:
            os.chown(os.path.join(self.bin, program), *self.user)
        return calls

    def x(self, *args, timeout=10, check=True):
        """Runs a client of this session (swaymsg, grim, the accessibility reader...) as its user."""
        return super().x(*(self.as_user + list(args)), timeout=timeout, check=check)

    # --- the compositor's view of the windows -----------------------------------------------------

    def outputs(self):
        return json.loads(self.x("swaymsg", "-r", "-t", "get_outputs"))

    def views(self):
        """Every window sway shows (tiled or floating), as sway's tree nodes."""
        found = []

        def walk(node):
            if node.get("type") in ("con", "floating_con") and (node.get("app_id") or node.get("shell")):
                found.append(node)
            for child in node.get("nodes", []) + node.get("floating_nodes", []):
                walk(child)
        walk(json.loads(self.x("swaymsg", "-r", "-t", "get_tree")))
        return found

    def view(self, node_id):
        for v in self.views():
            if v["id"] == node_id:
                return v
        raise HarnessError(f"window {node_id} is gone")

    def window_geometry(self, window):
        """(x, y, width, height) of a window's content on the output."""
        v = self.view(window)
        r, w = v["rect"], v["window_rect"]
        return r["x"] + w["x"], r["y"] + w["y"], w["width"], w["height"]

    def window_title(self, window):
        """The window's title, or None once it is gone."""
        try:
            return self.view(window).get("name")
        except HarnessError:
            return None

    def search_windows(self, *criteria):
        raise HarnessError("there is no xdotool on Wayland: find windows in sway's tree (views)")

    # --- pointer and keyboard ----------------------------------------------------------------------

    def _input(self, command):
        self.input.next_lines()
        self.input.proc.stdin.write((command + "\n").encode())
        self.input.proc.stdin.flush()
        answer = self.input.wait_line(lambda l: l == "OK" or l.startswith("ERROR"), 10, f"input {command!r}")
        if answer != "OK":
            raise HarnessError(f"virtual input: {command!r}: {answer}")

    def move_pointer(self, x, y, pace=0.01):
        self._input(f"move {int(x)} {int(y)}")
        time.sleep(pace)

    def pointer_path(self, steps):
        for x, y, pause in steps:
            self.move_pointer(x, y, pause)

    def press(self):
        self._input("down")

    def release(self):
        self._input("up")

    def click(self):
        self.press()
        self.release()

    def key(self, name):
        self._input(f"key {name}")

    # --- the screen and the clipboard --------------------------------------------------------------

    def screenshot(self, name, region=None):
        """Saves the output (or region, (x, y, width, height), of it) as <artifacts>/<name>.png."""
        shot = os.path.join(self.root, name + ".png")
        geometry = ["-g", "{},{} {}x{}".format(*region)] if region else []
        self.x("grim", *geometry, shot, timeout=20)
        path = os.path.join(self.artifacts, name + ".png")
        shutil.copyfile(shot, path)
        return path

    def pixels(self, x, y, width, height):
        """The colours of a region of the output, row by row, as (r, g, b) tuples."""
        try:
            r = subprocess.run(self.as_user + ["grim", "-t", "ppm", "-g", f"{x},{y} {width}x{height}", "-"],
                               env=self.env, capture_output=True, timeout=10)
        except subprocess.TimeoutExpired:
            raise HarnessError("grim did not answer")
        if r.returncode != 0:
            raise HarnessError("grim failed: " + r.stderr.decode(errors="replace"))
        # A binary PPM: "P6", width, height, the largest value, each after white space, then the pixels.
        fields = r.stdout.split(maxsplit=4)
        w, h, data = int(fields[1]), int(fields[2]), fields[4]
        return [tuple(data[3 * i:3 * i + 3]) for i in range(w * h)]

    def clipboard_text(self, timeout=5):
        """The text on the Wayland clipboard (its owner must still be running), or None."""
        try:
            r = subprocess.run(self.as_user + ["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                               env=self.env, capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return None
        return r.stdout.decode("utf-8", "replace") if r.returncode == 0 else None

    # --- the drag source ---------------------------------------------------------------------------

    def drag_source(self, paths, x=20, y=20):
        # Placed by the compositor's rule, not by the client: x and y are for the X11 session.
        return WaylandDragSource(self, paths)


class WaylandApp(e2e.App):
    """The running program, its windows found in sway's tree by process id (where the session runs as
    another user, setpriv execs the program, so the helper's pid is still the program's)."""

    def windows(self, *criteria):
        return [v["id"] for v in self.session.views() if v.get("pid") == self.pid]

    def wait_window(self, timeout=20):
        def shown():
            if not self.helper.running():
                raise HarnessError("tarvolo exited early:\n" + self.helper.log_text())
            mine = [v for v in self.session.views() if v.get("pid") == self.pid]
            if not mine:
                return None
            return max(mine, key=lambda v: v["window_rect"]["width"] * v["window_rect"]["height"])["id"]
        self.window = wait_until(shown, timeout, "the tarvolo window")
        return self.window

    def view(self):
        return self.session.view(self.window)

    def accessible(self):
        """The accessibility tree with positions on the output: a Wayland client knows no position of
        its own, so the reader's window-relative ones are moved by the window's place."""
        x, y, _, _ = self.geometry()
        nodes = self.session.accessible_tree(self.pid)
        for n in nodes:
            n["x"] += x
            n["y"] += y
        return nodes


WaylandSession.app_class = WaylandApp


class WaylandDragSource(e2e.DragSource):
    """The GTK drag source as a Wayland client, floating where the sway config puts it."""

    def __init__(self, session, paths):
        self._start(session, paths)

        def placed():
            for v in session.views():
                if v.get("pid") == self.helper.proc.pid and v["rect"]["x"] == 20:
                    return v["id"]
            return None
        self.window = wait_until(placed, 10, "the drag source in its place")
        self.x, self.y, self.width, self.height = session.window_geometry(self.window)

    def _start(self, session, paths):
        """Starts the source, a Wayland client without the accessibility bridge, and waits for its
        window; where the compositor puts it is the subclass's to find."""
        env = dict(session.env)
        env["NO_AT_BRIDGE"] = "1"
        self.session = session
        self.helper = session._spawn("drag-source", [e2e.PYTHON, os.path.join(session.scripts, "gtk_drag_source.py"),
                                                     "0", "0"] + [os.path.abspath(p) for p in paths],
                                     env=env, read_lines=True)
        self.helper.wait_line(lambda l: l.startswith("READY"), 15, "the drag source window")

    def drag_onto(self, app, step=None):
        """One drag from this window onto the middle of app's drop zone; True when the drop was taken.

        GTK on Wayland reports the drag's action from its own offer at once, not from the target's
        answer, so the target's answer is read from the target itself: the zone's border turns blue
        while it takes a drag over it. Only then is the button released."""
        s = self.session
        # The zone is the button named by its caption, which says whether files are listed.
        zone = wait_until(lambda: next((n for n in app.accessible() if n["role"] == "push button" and n["width"] > 0
                                        and n["name"] in ("Drag & Drop files", "Files ready to merge")), None),
                          10, "the drop zone", interval=0.2)
        self.helper.next_lines()
        sx, sy = self.x + self.width // 2, self.y + self.height // 2
        s.move_pointer(sx, sy)
        s.press()
        s.pointer_path([(sx + 2 * i, sy + (i % 2), 0.01) for i in range(1, 13)])
        try:
            self.helper.wait_line(lambda l: l == "BEGIN", 3, "the drag to begin")
        except HarnessError:
            s.release()
            return False
        x0, y0 = sx + 24, sy
        cx, cy = zone["x"] + zone["width"] // 2, zone["y"] + zone["height"] // 2
        s.pointer_path([(x0 + (cx - x0) * t / 10, y0 + (cy - y0) * t / 10, 0.01) for t in range(1, 11)])

        def targeted():
            s.pointer_path([(cx + 1, cy, 0.02), (cx, cy, 0.02)])
            edge = s.pixels(zone["x"] + 1, zone["y"] + 40, 1, zone["height"] - 80)
            return any(b > 200 and r < 60 for r, _, b in edge)
        try:
            wait_until(targeted, 3, "the drop zone to show that it takes the drag", interval=0)
            accepted = True
        except HarnessError:
            accepted = False
        s.release()
        end = self.helper.wait_line(lambda l: l == "END" or l.startswith("FAILED"), 10, "the end of the drag")
        return accepted and end == "END" and "DATA" in self.helper.seen

# SPDX-License-Identifier: GPL-3.0-or-later
"""Takes the README's pictures of the window as each desktop shows it: GNOME Shell on Wayland, KWin
on Wayland (KDE) and xfwm4 on X11 (Xfce), each headless in a sandbox of the end-to-end harness. For
each desktop three pictures of the window with a margin of the desktop around it: empty, with files
listed (opened with the program, as "Open With" does) and with the merge-complete alert after a
click on "Merge to Text File". Saved as <out>/<desktop>-empty.png, -files.png, -merge-complete.png.

usage: desktop_screenshots.py --app PATH/TO/tarvolo --input-client PATH/TO/tarvolo_kwin_fake_input
                              --out DIR [--desktop gnome|kde|xfce ...]
"""

import argparse
import os
import shutil
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402

MARGIN = 32  # of the desktop around the window: its corners and shadow show against it

SAMPLES = [
    ("README.md", b"# Notes\n"),
    ("main.cpp", b"int main() { return 0; }\n"),
    ("merge.py", b'print("merge")\n'),
    ("styles.css", b"body { margin: 0; }\n"),
    ("package.json", b'{ "name": "demo" }\n'),
]


class XfceSession(e2e.Session):
    """The X11 session with xfwm4, Xfce's window manager, on the Xvfb display (after the session bus,
    which its settings would otherwise start one of their own for)."""

    def _start_bus(self):
        super()._start_bus()
        e2e.require_tools("xfwm4")
        self.env["XDG_CURRENT_DESKTOP"] = "XFCE"
        wm = self._spawn("xfwm4", ["xfwm4", "--replace", "--compositor=off"])
        e2e.wait_until(lambda: wm.running() and "_NET_SUPPORTING_WM_CHECK(WINDOW)" in
                       self.x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK", check=False),
                       15, "xfwm4 to manage the display")
        if shutil.which("xsetroot"):  # a plain backdrop in place of xfdesktop's picture
            self.x("xsetroot", "-solid", "#3c5a78")

    def start_app(self, extra_env=None, args=(), cwd=None):
        """The program, its window moved to the middle of the screen (xfwm4 leaves it at the top left
        corner, as the program asks for no place)."""
        app = super().start_app(extra_env, args, cwd)
        x, y, width, height = app.geometry()
        screen_width, screen_height = self.screen_size()
        self.xdotool("windowmove", "--sync", app.window, (screen_width - width) // 2, (screen_height - height) // 2)
        return app

    def screen_size(self):
        width, height, _ = self.screen.split("x")
        return int(width), int(height)

    def screenshot(self, name, region=None):
        path = super().screenshot(name)
        if region:
            crop(path, region)
        return path


def crop(path, region):
    """Crops the PNG at path to region, (x, y, width, height), in place."""
    x, y, width, height = region
    e2e.subprocess.run([e2e.PYTHON, "-c", (
        "import sys, gi; gi.require_version('GdkPixbuf', '2.0'); from gi.repository import GdkPixbuf;"
        "p = GdkPixbuf.Pixbuf.new_from_file(sys.argv[1]);"
        "x, y, w, h = map(int, sys.argv[2:]);"
        "p.new_subpixbuf(x, y, w, h).savev(sys.argv[1], 'png', [], [])"), path,
        str(x), str(y), str(width), str(height)], check=True, timeout=30)


def session_for(desktop, args, artifacts):
    if desktop == "gnome":
        from gnome_session import GnomeSession
        return GnomeSession(args.app, artifacts=artifacts)
    if desktop == "kde":
        from kwin_session import KWinSession
        return KWinSession(args.app, args.input_client, artifacts=artifacts)
    return XfceSession(args.app, artifacts=artifacts)


def shoot(desktop, args):
    artifacts = os.path.join(args.out, f".{desktop}-shots")
    with session_for(desktop, args, artifacts) as s:
        paths = s.write_files(SAMPLES)
        s.install_recorder("xdg-open")

        def region(app):
            x, y, width, height = app.geometry()
            screen_width, screen_height = s.screen_size() if isinstance(s, XfceSession) else s.output
            left, top = max(0, x - MARGIN), max(0, y - MARGIN)
            return (left, top, min(screen_width, x + width + MARGIN) - left,
                    min(screen_height, y + height + MARGIN) - top)

        app = s.start_app()
        app.accessible_named("Drag & Drop files")
        saved = [s.screenshot(f"{desktop}-empty", region(app))]
        app.stop_cleanly()

        app = s.start_app(args=paths)
        app.expect_rows([name for name, _ in SAMPLES])
        saved.append(s.screenshot(f"{desktop}-files", region(app)))
        alert = app.merge()
        app.accessible_named("Open Folder", role="push button")
        saved.append(s.screenshot(f"{desktop}-merge-complete", region(app)))
        app.dismiss(alert)
        app.stop_cleanly()
        for path in saved:
            shutil.copyfile(path, os.path.join(args.out, os.path.basename(path)))
    shutil.rmtree(artifacts, ignore_errors=True)
    print("screenshots: " + ", ".join(os.path.join(args.out, os.path.basename(p)) for p in saved))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--input-client", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--desktop", action="append", choices=("gnome", "kde", "xfce"))
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for desktop in args.desktop or ("gnome", "kde", "xfce"):
        shoot(desktop, args)
    return 0


if __name__ == "__main__":
    e2e.run_test("screenshots", main)

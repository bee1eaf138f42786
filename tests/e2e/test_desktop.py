# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvolo under GNOME Shell or KWin on Wayland, end to end, in one compositor start: the window as the
desktop lists it ("Tarvolo", with no frame of the desktop's); its hidden title bar on screen (dark up to the top edge, no light bar, the window
buttons the desktop's button layout names); files dragged from a GTK Wayland client and listed; the merge; the
"✅ Merge Complete" alert centred over the window, keeping the keyboard when the window is clicked, so
that Return then answers it; and the Close button closing the window.

usage: test_desktop.py --app PATH/TO/tarvolo --desktop gnome [--artifacts DIR]
       test_desktop.py --app PATH/TO/tarvolo --desktop kwin --input-client PATH/TO/tarvolo_kwin_fake_input
                       [--artifacts DIR]
"""

import argparse
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
import window_checks as checks  # noqa: E402

APP_ID = "dev.tarvolo.Tarvolo"


def inputs(count):
    return [(f"part{i:02}.txt", f"part {i} of the merge\n".encode()) for i in range(1, count + 1)]


def session(args):
    if args.desktop == "gnome":
        from gnome_session import GnomeSession
        return GnomeSession(args.app, artifacts=args.artifacts)
    from kwin_session import KWinSession
    if not args.input_client:
        raise e2e.HarnessError("the KWin session needs --input-client")
    return KWinSession(args.app, args.input_client, artifacts=args.artifacts)


def listed(s, app):
    """How the desktop lists the window: its title, its application and, under KWin, whether KWin
    decorates it (it must not: the window draws its own title bar)."""
    if hasattr(s, "introspected"):
        window = s.introspected(app.window) or {}
        return {"title": window.get("title"), "application": window.get("wm-class"), "decorated": False}
    view = app.view()
    return {"title": view["title"], "application": view["resource_class"], "decorated": view["decorated"]}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--desktop", choices=("gnome", "kwin"), required=True)
    parser.add_argument("--input-client")
    args = parser.parse_args()
    label = f"e2e {args.desktop}"
    with session(args) as s:
        files = inputs(3)
        paths = s.write_files(files)
        opened = s.install_recorder("xdg-open")
        app = s.start_app()

        shown = listed(s, app)
        if shown != {"title": "Tarvolo", "application": APP_ID, "decorated": False}:
            raise e2e.HarnessError(f"the desktop lists the window as {shown}")
        window = app.geometry()
        if window[2:] != (500, 700):
            raise e2e.HarnessError(f"the window is {window[2]} × {window[3]}, expected 500 × 700")
        buttons = checks.top_edge(s, app, "frame")
        if args.desktop == "gnome":  # as GNOME's own windows; KWin's have square corners
            checks.rounded_top_corners(s, app)
        print(f"{label}: the window's top is dark, with its buttons {[b['name'] for b in buttons]}")

        app.drop(paths)
        app.expect_rows([name for name, _ in files])
        s.screenshot("files")

        alert = app.merge()
        s.expect_merged(e2e.merged_bytes(files))
        checks.alert_centred(app, alert)
        s.screenshot("merge-complete")
        print(f"{label}: merged; the alert is centred over the window")

        # A click on the window, beside the sheet, leaves the keyboard in the alert: Return answers
        # it with its default button, "Open Folder".
        e2e.wait_until(lambda: len(opened()) >= 1, 10, "xdg-open to be called after the merge")
        x, y, width, height = app.geometry()
        s.move_pointer(x + 20, y + height - 20)
        s.click()
        s.key("Return")
        app.wait_closed(alert)
        want = "file://" + urllib.parse.quote(s.downloads)
        e2e.wait_until(lambda: len(opened()) >= 2, 10, "the second xdg-open call")
        if opened() != [[want], [want]]:
            raise e2e.HarnessError(f"xdg-open was called with {opened()}, expected twice {want!r}")
        print(f"{label}: after a click on the window, Return answered the alert")

        close = next(b for b in buttons if b["name"] == "Close")
        s.move_pointer(close["x"] + close["width"] // 2, close["y"] + close["height"] // 2)
        s.click()
        e2e.wait_until(lambda: not app.helper.running(), 10, "the window to close")
        code = app.stop()
        if code != 0:
            raise e2e.HarnessError(f"tarvolo exited {code} when its window was closed:\n"
                                   + app.helper.log_text()[-3000:])
        print(f"{label}: the Close button closed the window")
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e " + ("kwin" if "kwin" in sys.argv else "gnome"), main)

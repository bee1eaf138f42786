# SPDX-License-Identifier: GPL-3.0-or-later
"""The window's column, end to end on X11 or under GNOME Shell on Wayland: empty, then with one, three
and ten files dragged in from a GTK program, the save-location notice keeps both its lines and its
"Change Save Folder" button inside the window, none of it scrolled or clipped away (read over
AT-SPI, with the window's place from the X server or from the shell).

usage: test_column.py --app PATH/TO/tarvolo [--desktop x11|gnome] [--artifacts DIR]
"""

import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
import window_checks as checks  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--desktop", choices=("x11", "gnome"), default="x11")
    args = parser.parse_args()
    if args.desktop == "gnome":
        from gnome_session import GnomeSession as session_class
    else:
        session_class = e2e.Session
    with session_class(args.app, artifacts=args.artifacts) as s:
        files = [(f"part{i:02}.txt", b"x\n") for i in range(1, 11)]
        paths = s.write_files(files)
        app = s.start_app()
        checks.notice_in_sight(app, app.geometry())
        for upto, start in ((1, 0), (3, 1), (10, 3)):
            app.drop(paths[start:upto], f"files {start + 1} to {upto}")
            app.expect_rows([name for name, _ in files[:upto]])
            s.screenshot(f"listed-{upto}")
            checks.notice_in_sight(app, app.geometry())
            print(f"e2e column ({args.desktop}): {upto} listed, the notice and its button in sight")
        app.stop_cleanly()
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e column", main)

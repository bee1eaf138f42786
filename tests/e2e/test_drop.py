# SPDX-License-Identifier: GPL-3.0-or-later
"""A real drop, end to end: files dragged from a GTK program onto the running tarvolo window over
XDND. The accepted files show in the window's list, in drop order, and the refused one is named by
the "Error" alert, which its OK button dismisses. Then a row is dragged to the top of the list and
another taken out with its remove button.

usage: test_drop.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        names = ["notes.md", "logo.png", "main.cpp"]
        paths = s.write_files((name, b"content of " + name.encode() + b"\n") for name in names)

        app = s.start_app()
        app.drop(paths)

        # The list shows the two accepted files, in the order they were dropped.
        app.expect_rows(["notes.md", "main.cpp"])
        # The refusal report names logo.png in the "Error" alert.
        alert = app.wait_alert("Error", timeout=10)
        message = e2e.wait_until(
            lambda: next((n for n in app.accessible() if "Unsupported files:" in n["name"]), None),
            10, "the alert's message", interval=0.2)
        if message["name"].strip() != "Unsupported files:\nlogo.png":
            raise e2e.HarnessError(f"unexpected alert message: {message['name']!r}")

        s.screenshot("after-drop")

        # Dismissing the alert with its OK button closes it.
        app.dismiss(alert)

        # Dragging the last row into the upper half of the first moves it to the top.
        first, last = app.list_items()
        app.drag_within(last, last["x"] + 100, first["y"] + 4)
        e2e.wait_until(lambda: app.list_rows() == ["main.cpp", "notes.md"], 10,
                       "main.cpp to move to the top", interval=0.2)

        # The red button at the right end of a row takes that row out.
        notes = app.list_items()[1]
        s.move_pointer(notes["x"] + notes["width"] - 6, notes["y"] + notes["height"] // 2)
        s.xdotool("click", 1)
        e2e.wait_until(lambda: app.list_rows() == ["main.cpp"], 10, "notes.md to be removed", interval=0.2)

    return 0


if __name__ == "__main__":
    e2e.run_test("e2e drop", main)

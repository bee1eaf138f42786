# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole job without a mouse, end to end: two files named on the command line (relative to the
current folder), a third copied to the clipboard as text/uri-list (by xclip, as a file manager
copies it) and pasted with Ctrl+V, Tab past the drop zone to the list, Alt+Down, Down and Delete
there, Tab to "Merge to Text File" and Return. Then the merged file's bytes and order, the "✅ Merge Complete" alert and the
clipboard; along the way what a screen reader reads of the rows, and a row's "Remove" button pressed
through the accessibility action interface.

usage: test_keyboard.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402

COMPLETE_MESSAGE = "The merged file has been created in Downloads and copied to the clipboard!"


def node_named(app, role, name):
    for node in app.accessible():
        if node["role"] == role and node["name"] == name:
            return node
    return None


def focused(app, role, name):
    node = node_named(app, role, name)
    return node is not None and "focused" in node["states"]


def expect(condition, message):
    if not condition:
        raise e2e.HarnessError(message)


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        contents = {
            "one.md": b"# One\n",
            "two.py": "print('zwei ✅')\n".encode(),
            "three.c": b"int three;",  # no final line feed
            "spare.txt": b"spare\n",
        }
        s.write_files(contents.items())
        s.install_recorder("xdg-open")

        # Relative paths, taken against the folder the program starts in.
        app = s.start_app(args=["one.md", "two.py", "spare.txt"], cwd=s.files)
        e2e.wait_until(lambda: app.list_rows() == ["one.md", "two.py", "spare.txt"], 10,
                       "the command line's files in the list", interval=0.2)

        # A screen reader reads each row with its position and folder, and can press its
        # "Remove" button without the mouse.
        rows = app.list_items()
        expect(rows[1]["description"] == "2 of 3, in files", f"the second row reads {rows[1]}")
        remove = node_named(app, "push button", "Remove spare.txt")
        expect(remove is not None and remove["actions"] == ["Press"], f"the remove button reads {remove}")
        s.x(e2e.PYTHON, os.path.join(e2e.HERE, "a11y_action.py"), str(app.pid), "push button",
            "Remove spare.txt", "Press", timeout=30)
        e2e.wait_until(lambda: app.list_rows() == ["one.md", "two.py"], 10, "the pressed row to go",
                       interval=0.2)

        # The third file copied as a file manager copies it, then pasted.
        uri_list = os.path.join(s.root, "copied.uris")
        with open(uri_list, "w") as f:
            f.write("file://" + urllib.parse.quote(os.path.join(s.files, "three.c")) + "\r\n")
        s._spawn("xclip", ["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i", uri_list])
        e2e.wait_until(lambda: "text/uri-list" in s.x("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS",
                                                      check=False),
                       10, "xclip to hold the clipboard")

        s.focus_window(app.window)
        s.keys("ctrl+v")
        e2e.wait_until(lambda: app.list_rows() == ["one.md", "two.py", "three.c"], 10, "the pasted file",
                       interval=0.2)
        s.screenshot("pasted")

        # Tab reaches the drop zone, then the list; its focus row is the first file.
        s.keys("Tab", "Tab")
        e2e.wait_until(lambda: focused(app, "list item", "one.md"), 10, "the first row to have the focus",
                       interval=0.2)
        s.screenshot("list-focused")
        # Alt+Down moves it one place, Down goes to the next row, Delete removes that one.
        s.keys("alt+Down")
        e2e.wait_until(lambda: app.list_rows() == ["two.py", "one.md", "three.c"], 10, "the moved row",
                       interval=0.2)
        s.keys("Down", "Delete")
        e2e.wait_until(lambda: app.list_rows() == ["two.py", "one.md"], 10, "the deleted row", interval=0.2)
        expect(focused(app, "list item", "one.md"), "the focus row did not stay on the last row")

        # Tab to "Merge to Text File" and press it with Return.
        s.keys("Tab")
        e2e.wait_until(lambda: focused(app, "push button", "Merge to Text File"), 10,
                       "the merge button to have the focus", interval=0.2)
        s.screenshot("merge-focused")
        s.keys("Return")
        alert = app.wait_alert(e2e.COMPLETE_TITLE)
        e2e.wait_until(lambda: node_named(app, "label", COMPLETE_MESSAGE), 10, "the merge-complete message",
                       interval=0.2)

        expected = e2e.merged_bytes((name, contents[name]) for name in ("two.py", "one.md"))
        merged = s.expect_merged(expected)
        expect(os.path.basename(merged).startswith("two.py-one.md-"), f"unexpected name {merged}")
        text = e2e.wait_until(s.clipboard_text, 10, "text on the clipboard")
        expect(text.encode() == expected, f"the clipboard holds {text!r}")

        # Return on the alert takes it down, as before.
        s.keys("Return")
        app.wait_closed(alert)

        app.stop_cleanly()

    return 0


if __name__ == "__main__":
    e2e.run_test("e2e keyboard", main)

# SPDX-License-Identifier: GPL-3.0-or-later
"""What a screen reader finds and is sent. First what reviewing the window finds (rows read by
their files, no scroll indicator); then, read as AT-SPI events by a listener of its own
(a11y_events.py), the list's children-changed for every row added (Ctrl+V) and removed (Delete,
Clear All), the focus of the current row each time the list is entered, after the list's own, and
the notices that say what was added and removed.

usage: test_a11y_events.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import json
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402


class Events:
    """The program's AT-SPI events, as a listener of its own prints them (pid 0: every program's;
    the program is the only one in the session that sends any)."""

    def __init__(self, s, pid):
        self.helper = s._spawn("a11y-events", [e2e.PYTHON, os.path.join(e2e.HERE, "a11y_events.py"), str(pid)],
                               read_lines=True)
        self.helper.wait_line(lambda l: l == "READY", 20, "the event listener")
        self.seen = []

    def _take(self):
        self.seen += [json.loads(l) for l in self.helper.next_lines() if l.startswith("{")]

    def wait(self, accept, what, timeout=20):
        """Waits for an event, from those not yet waited for, that accept() takes; returns it and
        forgets the events before it."""
        def found():
            self._take()
            for i, event in enumerate(self.seen):
                if accept(event):
                    self.seen = self.seen[i + 1:]
                    return event
            return None
        try:
            return e2e.wait_until(found, timeout, what, interval=0.1)
        except e2e.HarnessError as error:
            raise e2e.HarnessError(f"{error}; events seen: {self.seen[-15:]}") from None

    def notice(self, text):
        return self.wait(lambda e: e["type"] == "object:state-changed:showing" and e["role"] == "notification"
                         and e["name"] == text and e["detail1"] == 1, f"the notice {text!r}")

    def children(self, kind, count, what):
        for i in range(count):
            self.wait(lambda e: e["type"] == f"object:children-changed:{kind}" and e["role"] == "list",
                      f"{what} ({i + 1} of {count})")

    def focus_row(self, name):
        """The focus of the row named name, with no focus of anything else after it."""
        event = self.wait(lambda e: e["type"] == "focus:" and e["role"] == "list item" and e["name"] == name,
                          f"the focus of the row {name}")
        self._take()
        later = [e for e in self.seen if e["type"] == "focus:"]
        if later:
            raise e2e.HarnessError(f"the focus went on past the row {name}: {later}")
        return event


def main():
    args = e2e.parse_test_arguments()
    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        s.write_files([("a.md", b"a\n"), ("b.py", b"b\n"), ("c.c", b"c\n")])
        # Listening before the program starts, so that the notice of the file it is given is heard.
        events = Events(s, 0)
        app = s.start_app(args=["a.md"], cwd=s.files)
        e2e.wait_until(lambda: app.list_rows() == ["a.md"], 10, "the listed file", interval=0.2)

        # Reviewing the window (Orca's flat review reads what shows, by text where there is text)
        # finds each row by its file, and no scroll indicator of the squeezed notice area.
        tree = app.accessible()
        rows = [n for n in tree if n["role"] == "list item"]
        if [n["text"] for n in rows] != ["a.md"]:
            raise e2e.HarnessError(f"the rows read as text: {rows}")
        bars = [n for n in tree if n["role"] == "scroll bar" and "showing" in n["states"]]
        if bars:
            raise e2e.HarnessError(f"scroll bars shown to readers: {bars}")

        # The listed file's own notice first: files added within a moment of each other are told
        # as one addition, so a paste that came before it would be told with it.
        events.notice("1 file added: a.md. 1 file in the list.")
        s.focus_window(app.window)

        # Tab: the drop zone first, then the list, whose current row has the last word.
        s.keys("Tab")
        events.wait(lambda e: e["type"] == "focus:" and e["role"] == "push button"
                    and e["name"] == "Files ready to merge", "the focus of the drop zone")
        s.keys("Tab")
        events.wait(lambda e: e["type"] == "focus:" and e["role"] == "list", "the focus of the list")
        events.focus_row("a.md")

        # Ctrl+V: a row added for each file, then one notice of them all.
        uri_list = os.path.join(s.root, "copied.uris")
        with open(uri_list, "w") as f:
            for name in ("b.py", "c.c"):
                f.write("file://" + urllib.parse.quote(os.path.join(s.files, name)) + "\r\n")
        s._spawn("xclip", ["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i", uri_list])
        e2e.wait_until(lambda: "text/uri-list" in s.x("xclip", "-o", "-selection", "clipboard", "-t", "TARGETS",
                                                      check=False), 10, "xclip to hold the clipboard")
        s.keys("ctrl+v")
        events.children("add", 2, "a row added for each pasted file")
        events.notice("2 files added: b.py, c.c. 3 files in the list.")

        # Delete on the first row: the removed file is told, the row goes and the new first row has
        # the focus.
        s.keys("Delete")
        events.notice("a.md removed.")
        events.children("remove", 1, "the deleted row")
        events.focus_row("b.py")

        # Leaving the list and coming back names the current row again.
        s.keys("shift+Tab")
        events.wait(lambda e: e["type"] == "focus:" and e["role"] == "push button", "the focus of the drop zone")
        s.keys("Tab")
        events.focus_row("b.py")

        # Clear All: both rows go and the list is said to be empty.
        s.keys("Tab", "Tab", "Return")
        events.children("remove", 2, "the cleared rows")
        events.notice("All files removed. The list is empty.")

        if app.stop() not in (0, -15):
            raise e2e.HarnessError("tarvolo did not end cleanly")
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e accessibility events", main)

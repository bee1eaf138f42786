# SPDX-License-Identifier: GPL-3.0-or-later
"""The error alert, end to end: a drop holding a refused file names it in the "Error" alert; a merge
whose input was deleted after the drop shows the engine's two-line message verbatim in the same
alert and on the console, and leaves the clipboard and the file browser alone.

usage: test_merge_failure.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402


def alert_message(app, starts):
    """The text of the program's accessible object whose name starts with starts."""
    return e2e.wait_until(
        lambda: next((n["name"] for n in app.accessible() if n["name"].startswith(starts)), None),
        10, f'an alert message starting "{starts}"', interval=0.2)


def dismiss(app, alert):
    app.click(app.accessible_named("OK", role="push button"))
    e2e.wait_until(lambda: alert not in app.windows(), 10, "the alert to close")


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        paths = s.write_files((name, b"content of " + name.encode() + b"\n") for name in ("notes.md", "logo.png"))
        opened = s.install_recorder("xdg-open")

        app = s.start_app()
        if not s.drag_files(paths, app):
            raise e2e.HarnessError("the window did not take the drop")

        # The refused file is named in the "Error" alert, one name per line.
        alert = app.wait_titled_window("Error", timeout=10)
        message = alert_message(app, "Unsupported files:")
        if message.strip() != "Unsupported files:\nlogo.png":
            raise e2e.HarnessError(f"unexpected refusal message: {message!r}")
        dismiss(app, alert)
        rows = e2e.wait_until(lambda: app.list_rows() or None, 10, "the file list's rows", interval=0.2)
        if rows != ["notes.md"]:
            raise e2e.HarnessError(f"the list shows {rows}, expected notes.md")

        # The listed file goes away before the merge: the engine's message is shown as it stands.
        os.remove(paths[0])
        app.click(app.accessible_named("Merge to Text File", role="push button"))
        alert = app.wait_titled_window("Error", timeout=10)
        message = alert_message(app, "Failed while ")
        want = "Failed while copying data for file: notes.md\nError: No such file or directory"
        if message.strip() != want:
            raise e2e.HarnessError(f"unexpected failure message: {message!r}")
        s.screenshot("merge-failed")
        e2e.wait_until(lambda: "❌ " + want in app.helper.log_text(), 10, "the console line")

        if s.clipboard_text(timeout=2):
            raise e2e.HarnessError("a failed merge put text on the clipboard")
        if opened():
            raise e2e.HarnessError(f"a failed merge opened a folder: {opened()}")
        dismiss(app, alert)
        if app.list_rows() != ["notes.md"]:
            raise e2e.HarnessError("the failed merge changed the file list")

    return 0


if __name__ == "__main__":
    e2e.run_test("e2e merge failure", main)

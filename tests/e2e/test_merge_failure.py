# SPDX-License-Identifier: GPL-3.0-or-later
"""The error alert, end to end: a drop holding a refused file names it in the "Error" alert; a merge
whose input was deleted after the drop shows the engine's two-line message verbatim in the same
alert and on the console, and leaves the clipboard and the file browser alone; the clipboard keeper
started beside that merge leaves without a word.

usage: test_merge_failure.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
from test_clipboard_keeper import keepers  # noqa: E402


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        paths = s.write_files((name, b"content of " + name.encode() + b"\n") for name in ("notes.md", "logo.png"))
        opened = s.install_recorder("xdg-open")

        app = s.start_app()
        app.drop(paths)

        # The refused file is named in the "Error" alert, one name per line.
        alert = app.wait_alert("Error", timeout=10)
        message = app.message("Unsupported files:")
        if message.strip() != "Unsupported files:\nlogo.png":
            raise e2e.HarnessError(f"unexpected refusal message: {message!r}")
        app.dismiss(alert)
        app.expect_rows(["notes.md"])

        # The listed file goes away before the merge: the engine's message is shown as it stands.
        os.remove(paths[0])
        alert = app.merge("Error")
        message = app.message("Failed while ")
        want = "Failed while copying data for file: notes.md\nError: No such file or directory"
        if message.strip() != want:
            raise e2e.HarnessError(f"unexpected failure message: {message!r}")
        s.screenshot("merge-failed")
        e2e.wait_until(lambda: "❌ " + want in app.helper.log_text(), 10, "the console line")

        if s.clipboard_text(timeout=2):
            raise e2e.HarnessError("a failed merge put text on the clipboard")
        e2e.wait_until(lambda: not keepers(s) or None, 5, "the keeper started beside the failed merge to leave")
        if opened():
            raise e2e.HarnessError(f"a failed merge opened a folder: {opened()}")
        app.dismiss(alert)
        if app.list_rows() != ["notes.md"]:
            raise e2e.HarnessError("the failed merge changed the file list")

    return 0


if __name__ == "__main__":
    e2e.run_test("e2e merge failure", main)

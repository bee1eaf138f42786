# SPDX-License-Identifier: GPL-3.0-or-later
"""A merge whose file the file system fails to save, end to end: the Downloads folder is a FUSE file
system (tests/faultfs) whose fsync, then close, fails on demand. After one successful merge, each
failing merge shows "Failed while saving <name>" with the system's reason in the "Error" alert and
on the console, the clipboard keeps the earlier merged text and no folder is opened again.

usage: test_merge_saving_fails.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "faultfs"))
import tarvolo_e2e as e2e  # noqa: E402
import mount  # noqa: E402

SKIP = 77


def main():
    args = e2e.parse_test_arguments()
    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        with mount.FaultFs(os.path.join(s.root, "backing"), s.downloads,
                           log=os.path.join(s.logs, "faultfs.log")) as fs:
            path = os.path.join(s.files, "notes.md")
            with open(path, "wb") as f:
                f.write(b"# Notes\n")
            expected = b"```notes.md\n# Notes\n\n```\n\n"
            opened = s.install_recorder("xdg-open")

            app = s.start_app()
            app.drop([path])
            e2e.wait_until(lambda: app.list_rows() == ["notes.md"], 10, "the file list's row", interval=0.2)

            # A first merge that the file system saves: its text is on the clipboard.
            alert = app.merge()
            text = e2e.wait_until(s.clipboard_text, 10, "text on the clipboard")
            if text.encode() != expected:
                raise e2e.HarnessError(f"the clipboard holds {text!r}")
            e2e.wait_until(lambda: len(opened()) == 1, 10, "xdg-open to be called")
            app.dismiss(alert)

            for call, errno_name, description in (("fsync", "EIO", "Input/output error"),
                                                  ("close", "ENOSPC", "No space left on device")):
                fs.fail(call, errno_name)
                alert = app.merge("Error")
                message = app.message("Failed while saving").strip()
                fs.fail(None)
                want = re.compile(r"Failed while saving notes\.md-[0-9a-f]{6}-"
                                  r"\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.txt\nError: " + re.escape(description))
                if not want.fullmatch(message):
                    raise e2e.HarnessError(f"unexpected failure message: {message!r}")
                e2e.wait_until(lambda: "❌ " + message in app.helper.log_text(), 10, "the console line")
                s.screenshot(f"saving-failed-{call}")

                if (s.clipboard_text() or "").encode() != expected:
                    raise e2e.HarnessError("a merge that was not saved changed the clipboard")
                if len(opened()) != 1:
                    raise e2e.HarnessError(f"a merge that was not saved opened a folder: {opened()}")
                hidden = [n for n in os.listdir(s.downloads) if n.startswith(".")]
                if hidden:
                    raise e2e.HarnessError(f"the merge left hidden files behind: {hidden}")
                app.dismiss(alert)

            app.stop_cleanly()
    return 0


if __name__ == "__main__":
    if not mount.available():
        print("e2e merge saving fails: skipped, no /dev/fuse here to mount the failing file system")
        sys.exit(SKIP)
    e2e.run_test("e2e merge saving fails", main)

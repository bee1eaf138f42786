# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole road of a typical use, end to end: files dragged from a GTK program onto the running
tarvolo window, a click on "Merge to Text File", and then the merged file's bytes in the sandboxed
Downloads folder, its text on the X clipboard as another program reads it, the file browser asked
to open the folder (an xdg-open recorder first on PATH), and the "✅ Merge Complete" alert, whose
"Open Folder" asks once more.

usage: test_merge.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402

COMPLETE_MESSAGE = "The merged file has been created in Downloads and copied to the clipboard!"


def file_url(path):
    return "file://" + urllib.parse.quote(path)


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        inputs = [
            ("notes.md", "# Notes\nMerged on a Linux desktop ✅\n".encode()),
            ("main.cpp", b"int main() { return 0; }"),  # no final line feed
        ]
        paths = s.write_files(inputs)
        expected = e2e.merged_bytes(inputs)

        opened = s.install_recorder("xdg-open")
        app = s.start_app()
        app.drop(paths)
        app.expect_rows([name for name, _ in inputs])

        alert = app.merge()
        e2e.wait_until(lambda: any(n["name"] == COMPLETE_MESSAGE for n in app.accessible()), 10,
                       "the merge-complete message", interval=0.2)

        # One merged file in the Downloads folder, holding every input as a fenced block.
        name = os.path.basename(s.expect_merged(expected))
        if not (name.startswith("notes.md-main.cpp-") and name.endswith("Z.txt")):
            raise e2e.HarnessError(f"unexpected merged file name {name!r}")

        # Another program pastes exactly the merged text.
        text = e2e.wait_until(s.clipboard_text, 10, "text on the clipboard")
        if text.encode() != expected:
            raise e2e.HarnessError(f"the clipboard holds {text!r}")

        # Half a second after the merge the file browser is asked for the Downloads folder, once.
        want = file_url(s.downloads)
        e2e.wait_until(lambda: len(opened()) >= 1, 10, "xdg-open to be called")
        if opened() != [[want]]:
            raise e2e.HarnessError(f"xdg-open was called with {opened()}, expected [[{want!r}]]")
        s.screenshot("merge-complete")

        # "Open Folder" asks once more and takes the alert down.
        app.dismiss(alert, "Open Folder")
        e2e.wait_until(lambda: len(opened()) >= 2, 10, "the second xdg-open call")
        if opened() != [[want], [want]]:
            raise e2e.HarnessError(f"xdg-open was called with {opened()}")

        # The program keeps the clipboard while it runs: a paste after the alert still gets the text.
        if (s.clipboard_text() or "").encode() != expected:
            raise e2e.HarnessError("the clipboard lost the merged text after the alert closed")
        # The list is kept for the next merge.
        if app.list_rows() != [name for name, _ in inputs]:
            raise e2e.HarnessError("the merge changed the file list")
        s.screenshot("after-merge")

        app.stop_cleanly()

    return 0


if __name__ == "__main__":
    e2e.run_test("e2e merge", main)

# SPDX-License-Identifier: GPL-3.0-or-later
"""The whole job with a screen reader, end to end: Orca itself, the window driven by keys alone, and
what Orca says at each step checked against a table of phrases. Files are added with the file
dialog (from the drop zone and with Ctrl+O, a path typed each time) and with Ctrl+V, the list is
walked and reordered, its first, a middle and its last row deleted, the files merged and the alert
dismissed, and the save folder changed twice in the folder dialog. The file dialogs come back
several times: the fault they once had (speech dead after Return) came and went.

usage: test_orca.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import glob
import os
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
from orca_session import Orca  # noqa: E402

FILES = {"a.md": b"# A\n", "b.py": b"b = 2\n", "c.c": b"int c;\n", "d.txt": b"d\n"}


def type_text(s, text):
    s.xdotool("type", "--delay", "30", text)


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        s.write_files(FILES.items())
        for folder in ("out", "out2"):
            os.makedirs(os.path.join(s.root, folder))
        s.install_recorder("xdg-open")
        orca = Orca(s)
        try:
            run_job(s, orca)
        finally:
            orca.keep_log(s.artifacts)
    return 0


def run_job(s, orca):
    if True:
        app = s.start_app(cwd=s.files)

        def step(keys, *phrases, typed=None):
            if keys:
                s.keys(*keys)
            if typed is not None:
                type_text(s, typed)
            return [orca.expect(p) for p in phrases]

        def file_dialog(opening_keys, path):
            # The dialog speaks its path field; the path typed there and Return take the file.
            step(opening_keys, "Add Files")
            step(None, "File name:")
            step(None, typed=path)
            s.keys("Return")

        # The start names the window, what is in it and how to add files without dragging.
        step(None, "Tarvolo frame", "Ctrl+O to choose them and Ctrl+V to paste them")
        # Tab reaches the drop zone first; it says what it is and that Return chooses files.
        step(["Tab"], "Drag & Drop files push button", "press Return to choose them")

        # Files through the file dialog, from the drop zone and with Ctrl+O, a path typed each time:
        # each addition is told with its count, its names and the list's size, and the focus is
        # back where it was.
        file_dialog(["Return"], "a.md")
        step(None, "1 file added: a.md. 1 file in the list.")
        file_dialog(["ctrl+o"], os.path.join(s.files, "b.py"))
        step(None, "1 file added: b.py. 2 files in the list.")
        file_dialog(["ctrl+o"], "c.c")
        step(None, "1 file added: c.c. 3 files in the list.")

        # Ctrl+V: a file copied as a file manager copies it.
        uri_list = os.path.join(s.root, "copied.uris")
        with open(uri_list, "w") as f:
            f.write("file://" + urllib.parse.quote(os.path.join(s.files, "d.txt")) + "\r\n")
        s._spawn("xclip", ["xclip", "-selection", "clipboard", "-t", "text/uri-list", "-i", uri_list])
        e2e.wait_until(lambda: "text/uri-list" in s.x("xclip", "-o", "-selection", "clipboard", "-t",
                                                      "TARGETS", check=False), 10, "xclip to hold the clipboard")
        step(["ctrl+v"], "1 file added: d.txt. 4 files in the list.")

        # Entering the list names the current row; the ends say when a row cannot move further.
        step(["Tab"], "a.md", "1 of 4")
        step(["alt+Up"], "a.md is already first.")
        step(["alt+Down"], "a.md", "2 of 4")
        step(["End"], "d.txt", "4 of 4")
        step(["alt+Down"], "d.txt is already last.")

        # Delete always says the removed file, then the row that has the focus now.
        step(["Home", "Delete"], "b.py removed.", "a.md", "1 of 3")
        step(["Down", "Delete"], "c.c removed.", "d.txt", "2 of 2")
        step(["Delete"], "d.txt removed.", "a.md", "1 of 1")

        # The merge and its alert; Escape dismisses it and the focus is named again.
        step(["Tab"], "Merge to Text File push button")
        step(["Return"], "Merge Complete", "The merged file has been created in Downloads")
        step(["Escape"], "Merge to Text File push button")
        merged = glob.glob(os.path.join(s.downloads, "*.txt"))
        if len(merged) != 1:
            raise e2e.HarnessError(f"expected one merged file in Downloads, found {merged}")

        # The save folder button names the current folder; a new one is told as the notice's first
        # line. Twice, the folder dialog being the other dialog that once left speech dead.
        step(["Tab", "Tab"], "Change Save Folder push button", "Merged files are saved in " + s.downloads)
        for folder in ("out", "out2"):
            step(["Return"], "Directory:")
            step(None, typed=os.path.join(s.root, folder))
            # The focus comes back to the button as the dialog closes; the notice is made once the
            # window is active again, so a busy Orca, which drops pending notices when the focus
            # moves, still says it (before or after the button, as the timing falls).
            s.keys("Return")
            orca.expect_each(f'The current save location is "{folder}".', "Change Save Folder push button",
                             "Merged files are saved in " + os.path.join(s.root, folder))

        # "Where am I" still finds the focus after the dialogs.
        step(["KP_Enter"], "Change Save Folder")

        if app.stop() not in (0, -15):
            raise e2e.HarnessError("tarvolo did not end cleanly")


if __name__ == "__main__":
    e2e.run_test("e2e orca", main)

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The clipboard after a merge, as other X programs read it: a merged file of 24 MiB, with multi-byte
characters across the borders of the pieces it is read in, is offered as UTF8_STRING,
text/plain;charset=utf-8 and text/plain, and each gives exactly the merged file's bytes. At that
size the clipboard keeper (tarvolo-clipboard) sends it in pieces (INCR). A later merge whose text is not valid UTF-8 still completes and leaves that text on the
clipboard.

usage: test_clipboard.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import glob
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402

PIECE = 256 * 1024  # what the merged file is read in; the text crosses many of its borders
TEXT_TYPES = ("UTF8_STRING", "text/plain;charset=utf-8", "text/plain")


def clipboard_bytes(session, target, timeout=20):
    """The bytes another program gets for target, or None when the clipboard offers none."""
    try:
        r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", target], env=session.env,
                           capture_output=True, timeout=timeout)
    except subprocess.TimeoutExpired:
        raise e2e.HarnessError(f"reading the clipboard as {target} did not finish in {timeout} s")
    return r.stdout if r.returncode == 0 else None


def main():
    args = e2e.parse_test_arguments()

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        # Two-, three- and four-byte characters in a pattern whose length (13 bytes) shares no
        # factor with the piece size, so sequences land across borders at every offset.
        pattern = "é✅😀 text\n".encode()
        text = pattern * (96 * PIECE // len(pattern) + 7)
        big = os.path.join(s.files, "big.txt")
        with open(big, "wb") as f:
            f.write(text)
        blob = os.path.join(s.files, "blob.dat")
        with open(blob, "wb") as f:
            f.write(b"head \xff\xfe tail")
        s.install_recorder("xdg-open")

        app = s.start_app()
        app.drop([big])
        app.merge_and_dismiss(timeout=30)
        [merged_path] = glob.glob(os.path.join(s.downloads, "*.txt"))
        with open(merged_path, "rb") as f:
            merged = f.read()
        if merged != b"```big.txt\n" + text + b"\n```\n\n":
            raise e2e.HarnessError("the merged file does not hold the fenced input")

        targets = (clipboard_bytes(s, "TARGETS") or b"").decode().split()
        missing = [t for t in TEXT_TYPES if t not in targets]
        if missing:
            raise e2e.HarnessError(f"the clipboard does not offer {missing}; it offers {targets}")
        for target in TEXT_TYPES:
            got = clipboard_bytes(s, target)
            if got != merged:
                raise e2e.HarnessError(f"{target} gives {len(got or b'')} bytes, not the "
                                       f"{len(merged)} merged bytes")

        # The list now holds the big file and the blob: their merged text is not valid UTF-8.
        app.drop([blob], "the second drop")
        e2e.wait_until(lambda: app.list_rows() == ["big.txt", "blob.dat"], 10, "both files listed",
                       interval=0.2)
        app.merge_and_dismiss(timeout=30)
        if len(glob.glob(os.path.join(s.downloads, "*.txt"))) != 2:
            raise e2e.HarnessError("the second merge wrote no file")
        for target in TEXT_TYPES:
            if clipboard_bytes(s, target) != merged:
                raise e2e.HarnessError(f"after a merge that is not UTF-8, {target} no longer gives the "
                                       "earlier merged text")

        app.stop_cleanly()
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e_clipboard", main)

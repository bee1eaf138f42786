#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The merged text on Wayland, served by tarvolo-clipboard: under a headless sway or KWin through wlr
data control, under a headless GNOME Shell (no data control) through the clipboard of its Xwayland,
which the shell shares with Wayland programs. A reader that stalls for 20 s costs the window nothing
(a key dismisses the alert within a second), and then has the whole text; after Ctrl+Q wl-paste
still gives exactly the merged bytes; a second tarvolo's merge takes over, the first keeper
leaving; and when another client copies, the keeper is gone within a second.

usage: test_wayland_keeper.py --app PATH/TO/tarvolo [--desktop sway|gnome|kwin]
                              [--input-client PATH/TO/INPUT_CLIENT] [--artifacts DIR]
  (the input client: tarvolo_virtual_input for sway, tarvolo_kwin_fake_input for KWin)
"""

import argparse
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
from test_clipboard_keeper import check_alone, keepers, new_merged  # noqa: E402
from wayland_session import WaylandSession  # noqa: E402

STALL = 20  # seconds the stalled reader reads nothing


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--desktop", choices=("sway", "gnome", "kwin"), default="sway")
    parser.add_argument("--input-client")
    return parser.parse_args()


def session(args):
    if args.desktop == "gnome":
        from gnome_session import GnomeSession
        return GnomeSession(args.app, artifacts=args.artifacts, xwayland=True)
    if args.desktop == "kwin":
        from kwin_session import KWinSession
        return KWinSession(args.app, args.input_client, artifacts=args.artifacts)
    return WaylandSession(args.app, args.input_client, artifacts=args.artifacts)


def paste(session, timeout=60):
    r = subprocess.run(session.as_user + ["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                       env=session.env, capture_output=True, timeout=timeout)
    return r.stdout if r.returncode == 0 else None


def merge(session, app, seen):
    """Merges the listed files, leaving the alert up; the new merged file's path and bytes, and the
    alert."""
    alert = app.merge(timeout=30)
    return (*new_merged(session, seen), alert)


def main():
    args = parse_arguments()
    with session(args) as s:
        opened = s.install_recorder("xdg-open")
        line = "a line of the large merge ✅\n".encode()
        [large, small] = s.write_files([("large.txt", line * (32 * 1024 * 1024 // len(line))),
                                        ("notes.md", "# Notes ✅\nkept after the window\n".encode())])
        seen = set()

        first = s.start_app(args=[large])
        merged_path, merged, alert = merge(s, first, seen)
        [keeper] = e2e.wait_until(lambda: keepers(s, "XDG_RUNTIME_DIR") or None, 10, "the keeper")
        check_alone(keeper, merged_path)
        with open(f"/proc/{keeper}/cmdline", "rb") as f:
            print(f"e2e wayland keeper: {args.desktop}: the keeper tries {f.read().split(bytes(1))[1].decode()}")
        print(f"e2e wayland keeper: {len(merged)} bytes kept by a process of "
              f"{e2e.status_kib(keeper, 'VmRSS')} KiB resident; the window {e2e.status_kib(first.pid, 'VmRSS')} KiB")

        # A reader that takes the text and reads nothing for 20 s; meanwhile Return dismisses the
        # alert ("Open Folder") at once.
        stalled = subprocess.Popen(["sh", "-c", f"sleep {STALL} <&- & wait; exec cat"],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        reader = subprocess.Popen(s.as_user + ["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                                  env=s.env, stdout=stalled.stdin)
        stalled.stdin.close()
        time.sleep(2)  # the reader has asked, and the pipe between them is full
        pressed = time.monotonic()
        s.key("Return")
        first.wait_closed(alert, timeout=1)
        print(f"e2e wayland keeper: with a reader stalled, the alert went {time.monotonic() - pressed:.2f} s "
              "after Return")
        e2e.wait_until(lambda: len(opened()) >= 1, 10, "Open Folder")
        got = stalled.stdout.read()
        stalled.wait(timeout=10)
        reader.wait(timeout=10)
        if got != merged:
            raise e2e.HarnessError(f"the stalled reader got {len(got)} bytes, not the {len(merged)} merged")

        # Ctrl+Q ends the window (where the session's keyboard presses chords; else it is stopped);
        # the text stays.
        if args.desktop == "sway":
            s.key("ctrl+q")
            e2e.wait_until(lambda: not first.helper.running(), 10, "the window to quit on Ctrl+Q")
        else:
            first.stop_cleanly()
        if paste(s) != merged:
            raise e2e.HarnessError("once the window ended, wl-paste does not give the merged bytes")
        print("e2e wayland keeper: the merged text is pasted once the window has ended")

        # A second tarvolo's merge takes over; the first keeper leaves.
        second = s.start_app(args=[small])
        _, merged, _ = merge(s, second, seen)
        e2e.wait_until(lambda: keeper not in keepers(s, "XDG_RUNTIME_DIR"), 1, "the first keeper to leave")
        if paste(s) != merged:
            raise e2e.HarnessError("the second merge's text is not on the clipboard")
        second.stop_cleanly()
        if paste(s) != merged:
            raise e2e.HarnessError("once the second window ended, the clipboard lost its text")

        # Another client copies: the keeper is gone within a second.
        subprocess.run(s.as_user + ["wl-copy", "taken"], env=s.env, check=True, timeout=10)
        taken = time.monotonic()
        e2e.wait_until(lambda: not keepers(s, "XDG_RUNTIME_DIR") or None, 1, "the keeper to leave once another client copied")
        print(f"e2e wayland keeper: gone {time.monotonic() - taken:.2f} s after another client copied")
        if paste(s) != b"taken":
            raise e2e.HarnessError("the other client's text is not on the clipboard")
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e wayland keeper", main)

#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The merged text outlives the window on X11 with no clipboard manager (Xvfb): after a merge and
Ctrl+Q, xclip still reads exactly the merged bytes, from tarvolo-clipboard, a process with no window
in a session of its own, holding no terminal and not the merged file. A second tarvolo's merge (a
text large enough to go in increments) takes over and the first keeper leaves; that window is
ended too, and when another program copies, the keeper is gone within a second.

usage: test_clipboard_keeper.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import glob
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402

KEEPER = "tarvolo-clipboa"  # the name as the kernel keeps it, cut to 15 bytes


def keepers(session, variable="DISPLAY"):
    """The pids of the keepers serving this session's display: those whose environment names the
    session's own value of variable (DISPLAY on X11, XDG_RUNTIME_DIR under Wayland)."""
    found = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/comm") as f:
                if f.read().strip() != KEEPER:
                    continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                env = dict(v.split(b"=", 1) for v in f.read().split(b"\0") if b"=" in v)
        except OSError:
            continue
        if env.get(variable.encode(), b"").decode() == session.env[variable]:
            found.append(int(pid))
    return found


def check_alone(pid, merged_path):
    """The keeper leads its own session, has no terminal, /dev/null for its standard streams, and no
    descriptor on the merged file."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    session, tty = int(fields[3]), int(fields[4])
    if session != pid or tty != 0:
        raise e2e.HarnessError(f"the keeper's session is {session} and terminal {tty}")
    held = {os.readlink(f"/proc/{pid}/fd/{fd}") for fd in os.listdir(f"/proc/{pid}/fd")}
    for fd in range(3):
        if os.readlink(f"/proc/{pid}/fd/{fd}") != "/dev/null":
            raise e2e.HarnessError(f"the keeper's descriptor {fd} is {os.readlink(f'/proc/{pid}/fd/{fd}')}")
    if os.path.realpath(merged_path) in held:
        raise e2e.HarnessError("the keeper holds the merged file open")
    # Nothing held back or ignored but SIGPIPE, so the end of the session (SIGTERM) ends it.
    with open(f"/proc/{pid}/status") as f:
        masks = dict(line.split(":\t", 1) for line in f.read().splitlines() if line.startswith(("SigBlk", "SigIgn")))
    if int(masks["SigBlk"], 16) != 0 or int(masks["SigIgn"], 16) != 1 << (signal.SIGPIPE - 1):
        raise e2e.HarnessError(f"the keeper blocks {masks['SigBlk']} and ignores {masks['SigIgn']}")


def clipboard_bytes(session, timeout=20):
    r = subprocess.run(["xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"], env=session.env,
                       capture_output=True, timeout=timeout)
    return r.stdout if r.returncode == 0 else None


def new_merged(session, seen):
    """The one merged file in Downloads not in seen, now added to it: its path and bytes."""
    [path] = [p for p in glob.glob(os.path.join(session.downloads, "*.txt")) if p not in seen]
    seen.add(path)
    with open(path, "rb") as f:
        return path, f.read()


def merge(session, app, seen):
    """Merges the listed files and dismisses the alert; the new merged file's path and bytes."""
    app.merge_and_dismiss(timeout=30)
    return new_merged(session, seen)


def main():
    args = e2e.parse_test_arguments()
    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        s.install_recorder("xdg-open")
        [small] = s.write_files([("notes.md", "# Notes ✅\nkept after the window\n".encode())])
        line = "a line of the large merge ✅\n".encode()
        [large] = s.write_files([("large.txt", line * (6 * 1024 * 1024 // len(line)))])
        seen = set()

        first = s.start_app(args=[small])
        merged_path, merged = merge(s, first, seen)
        if clipboard_bytes(s) != merged:
            raise e2e.HarnessError("the clipboard does not hold the merged bytes while the window is open")
        [keeper] = e2e.wait_until(lambda: keepers(s) or None, 10, "the keeper")
        check_alone(keeper, merged_path)
        resident = e2e.status_kib(keeper, "VmRSS")
        print(f"e2e keeper: {len(merged)} bytes kept by a process of {resident} KiB resident")

        # Ctrl+Q ends the window; the text stays.
        s.focus_window(first.window)
        s.key("ctrl+q")
        e2e.wait_until(lambda: not first.helper.running(), 10, "the window to quit on Ctrl+Q")
        if clipboard_bytes(s) != merged:
            raise e2e.HarnessError("after Ctrl+Q the clipboard does not give the merged bytes")
        print("e2e keeper: the merged text is pasted after Ctrl+Q")

        # A second tarvolo's merge takes over; the first keeper leaves.
        second = s.start_app(args=[large])
        merged_path, merged = merge(s, second, seen)
        e2e.wait_until(lambda: keeper not in keepers(s), 1, "the first keeper to leave")
        got = clipboard_bytes(s, timeout=60)
        if got != merged:
            raise e2e.HarnessError(f"the second merge's {len(merged)} bytes are not on the clipboard "
                                   f"({len(got or b'')} bytes)")
        [keeper] = keepers(s)
        resident = e2e.status_kib(keeper, "VmRSS")
        second.stop_cleanly()
        if clipboard_bytes(s, timeout=60) != merged:
            raise e2e.HarnessError("once the second window ended, the clipboard lost the large text")
        print(f"e2e keeper: {len(merged)} bytes taken over and kept by a process of {resident} KiB resident")

        # Another program copies: the keeper is gone within a second.
        copier = subprocess.Popen(["xclip", "-i", "-selection", "clipboard"], env=s.env, stdin=subprocess.PIPE,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        copier.communicate(b"another program's text", timeout=10)
        taken = time.monotonic()
        e2e.wait_until(lambda: not keepers(s) or None, 1, "the keeper to leave once another program copied")
        print(f"e2e keeper: gone {time.monotonic() - taken:.2f} s after another program copied")
        if clipboard_bytes(s) != b"another program's text":
            raise e2e.HarnessError("the other program's text is not on the clipboard")
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e_clipboard_keeper", main)

# SPDX-License-Identifier: GPL-3.0-or-later
"""Merges on a file system that stalls, and merges ended midway, through the real window: a FUSE
file system (tests/faultfs) holds every read, or every write, for as long as the test says.

- An input that stalls: the window repaints and answers the accessibility bus while the merge
  waits; Ctrl+Q then ends the program at once, with no alert and no file of ours in the save folder,
  and the clipboard keeper started beside the merge leaves too.
- A save folder on FUSE (no unnamed files there), the input stalling: SIGTERM ends the program at
  once and takes the hidden file with it; SIGKILL leaves it, and the next merge into the folder
  removes it. (A write that a FUSE server has taken and not answered holds its writer even against
  SIGKILL: the kernel waits it out, so the stall is on the input.)
- A save folder on the local disk: SIGKILL midway leaves nothing, since the file there never had
  a name.

usage: test_merge_stall.py --app PATH/TO/tarvolo [--artifacts DIR]
"""

import json
import os
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "faultfs"))
import tarvolo_e2e as e2e  # noqa: E402
import mount  # noqa: E402
from test_clipboard_keeper import keepers  # noqa: E402

SKIP = 77
# Long enough to be read in many steps, short enough to write at once.
BIG = bytes(range(256)) * 4096


def ours(folder):
    return sorted(os.listdir(folder))


def ended_within(app, seconds):
    deadline = time.monotonic() + seconds
    while app.helper.running() and time.monotonic() < deadline:
        time.sleep(0.02)
    return not app.helper.running()


def start_merge(s, fs, path, call):
    """Starts the window with the file listed, stalls `call` and presses "Merge to Text File";
    returns once the merge waits in the stalled call."""
    app = s.start_app(args=["--", path])
    app.wait_window()
    e2e.wait_until(lambda: app.list_rows() == [os.path.basename(path)], 15, "the file's row", interval=0.2)
    fs.stall(call)
    app.click(app.accessible_named("Merge to Text File", role="push button"))
    e2e.wait_until(fs.stalled, 15, f"the merge to wait in a stalled {call}")
    return app


def screen_matches(s, before, name):
    after = s.screenshot(name)
    out = subprocess.run([e2e.PYTHON, os.path.join(HERE, "image_diff.py"), before, after],
                         capture_output=True, text=True, check=True).stdout
    return json.loads(out)["differing"] == 0


def stalled_input(s):
    with mount.FaultFs(os.path.join(s.root, "far-backing"), os.path.join(s.root, "far"),
                       log=os.path.join(s.logs, "faultfs-far.log")) as fs:
        with open(os.path.join(fs.backing, "big.txt"), "wb") as f:
            f.write(BIG)
        app = start_merge(s, fs, os.path.join(fs.mountpoint, "big.txt"), "read")
        before = s.screenshot("stalled-merge")

        # The window answers the accessibility bus, and paints itself again once unmapped and mapped.
        tree = app.accessible()
        if not any(n["name"] == "Merge to Text File" for n in tree):
            raise e2e.HarnessError("the window's tree lacks its merge button during the stall")
        s.xdotool("windowunmap", "--sync", app.window)
        s.xdotool("windowmap", "--sync", app.window)
        e2e.wait_until(lambda: screen_matches(s, before, "stalled-merge-remapped"), 10,
                       "the window to paint itself again during the stall", interval=0.3)
        if not fs.stalled():
            raise e2e.HarnessError("the read stopped stalling before the checks were done")

        s.focus_window(app.window)
        s.keys("ctrl+q")
        if not ended_within(app, 5):
            raise e2e.HarnessError("Ctrl+Q during a stalled merge did not end the program")
        if "❌" in app.helper.log_text():
            raise e2e.HarnessError("a stopped merge told of a failure:\n" + app.helper.log_text())
        left = ours(s.downloads)
        if left:
            raise e2e.HarnessError(f"a merge stopped by Ctrl+Q left files behind: {left}")
        # The clipboard keeper started beside the merge, never given a file, goes with the window.
        e2e.wait_until(lambda: not keepers(s) or None, 5, "the keeper of the stopped merge to leave")
        s.stop(app.helper)

        # The local disk, where the merged file has no name until it is whole: even SIGKILL
        # leaves nothing.
        fs.fail(None)
        app = start_merge(s, fs, os.path.join(fs.mountpoint, "big.txt"), "read")
        os.kill(app.pid, signal.SIGKILL)
        if not ended_within(app, 5):
            raise e2e.HarnessError("SIGKILL did not end a merge stalled in a read")
        s.stop(app.helper)
        left = ours(s.downloads)
        if left:
            raise e2e.HarnessError(f"a merge killed with SIGKILL left files on the local disk: {left}")


def ended_by_signal(s):
    merge = os.path.join(os.path.dirname(s.app_path), "tarvolo-merge")
    with mount.FaultFs(os.path.join(s.root, "far-backing"), os.path.join(s.root, "far"),
                       log=os.path.join(s.logs, "faultfs-far.log")) as far, \
            mount.FaultFs(os.path.join(s.root, "save-backing"), s.downloads,
                          log=os.path.join(s.logs, "faultfs-save.log")) as save:
        with open(os.path.join(far.backing, "big.txt"), "wb") as f:
            f.write(BIG)
        for number, sent in ((signal.SIGTERM, "SIGTERM"), (signal.SIGKILL, "SIGKILL")):
            app = start_merge(s, far, os.path.join(far.mountpoint, "big.txt"), "read")
            if len(ours(save.backing)) != 1:
                raise e2e.HarnessError(f"expected one hidden file while merging: {ours(save.backing)}")
            os.kill(app.pid, number)
            if not ended_within(app, 5):
                raise e2e.HarnessError(f"{sent} did not end a merge stalled in a read")
            s.stop(app.helper)
            far.fail(None)
            if number == signal.SIGTERM:
                # FUSE keeps a file removed while open as ".fuse_hidden…" until its last close.
                try:
                    e2e.wait_until(lambda: not ours(save.backing), 5, "the removed file's last close")
                except e2e.HarnessError:
                    raise e2e.HarnessError(f"SIGTERM left files behind: {ours(save.backing)}")
                continue
            left = ours(save.backing)
            if len(left) != 1:
                raise e2e.HarnessError(f"SIGKILL should leave its hidden file: {left}")
            done = subprocess.run([merge, "-o", s.downloads, os.path.join(far.mountpoint, "big.txt")],
                                  capture_output=True, text=True, timeout=60)
            if done.returncode != 0:
                raise e2e.HarnessError(f"the next merge failed: {done.stderr}")
            after = ours(save.backing)
            if after != [os.path.basename(done.stdout.strip())]:
                raise e2e.HarnessError(f"the next merge did not remove the hidden file: {after}")


def main():
    args = e2e.parse_test_arguments()
    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        stalled_input(s)
        ended_by_signal(s)
    return 0


if __name__ == "__main__":
    if not mount.available():
        print("e2e merge stall: skipped, no /dev/fuse here to mount the stalling file system")
        sys.exit(SKIP)
    e2e.run_test("e2e merge stall", main)

# SPDX-License-Identifier: GPL-3.0-or-later
""""Open With" as a file manager does it: the built desktop entry, its Exec line pointed at the
program under test and nothing else changed, launched by GLib (gio launch) with three files at once.
That gives one program with one window listing the three, in the order given.

usage: test_open_with.py --app PATH/TO/tarvolo --desktop-entry PATH/TO/dev.tarvolo.Tarvolo.desktop
                         [--artifacts DIR]
"""

import os
import re
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402


class LaunchedApp(e2e.App):
    """The program as the desktop started it: known by its process id only."""

    def __init__(self, session, pid):
        super().__init__(session, None)
        self._pid = pid

    @property
    def pid(self):
        return self._pid

    def running(self):
        try:
            os.kill(self._pid, 0)
        except ProcessLookupError:
            return False
        with open(f"/proc/{self._pid}/stat") as f:
            return f.read().split(") ", 1)[1][0] != "Z"


def main():
    args = e2e.parse_test_arguments()
    if not args.desktop_entry:
        raise e2e.HarnessError("--desktop-entry is required")
    e2e.require_tools("gio")

    with open(args.desktop_entry) as f:
        entry = f.read()
    exec_lines = re.findall(r"^Exec=(.*)$", entry, re.MULTILINE)
    if exec_lines != ["tarvolo %F"]:
        raise e2e.HarnessError(f"the desktop entry runs {exec_lines}, expected ['tarvolo %F']")
    if not re.search(r"^MimeType=.*text/plain;", entry, re.MULTILINE):
        raise e2e.HarnessError("the desktop entry names no text/plain")

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        names = ["alpha.md", "beta.py", "gamma.rs"]
        paths = []
        for name in names:
            path = os.path.join(s.files, name)
            with open(path, "w") as f:
                f.write(name + "\n")
            paths.append(path)

        applications = os.path.join(s.home, ".local", "share", "applications")
        os.makedirs(applications, exist_ok=True)
        desktop_file = os.path.join(applications, os.path.basename(args.desktop_entry))
        with open(desktop_file, "w") as f:
            f.write(entry.replace("Exec=tarvolo %F", f"Exec={s.app_path} %F"))

        launcher = s._spawn("gio-launch", ["gio", "launch", desktop_file] + paths, env=s.app_env())

        def launched_windows():
            found = s.search_windows("--onlyvisible", "--classname", "tarvolo")
            return found or None
        windows = e2e.wait_until(launched_windows, 20, "a window of the launched program")
        pids = {int(s.xdotool("getwindowpid", w)) for w in windows}
        if len(pids) != 1:
            raise e2e.HarnessError(f"the launch started {len(pids)} programs")
        app = LaunchedApp(s, pids.pop())
        app.window = max(windows, key=app._area)
        try:
            e2e.wait_until(lambda: app.list_rows() == names, 15, "the three files in the list", interval=0.2)
            # Still one window once everything has arrived.
            if len(launched_windows() or []) != 1:
                raise e2e.HarnessError(f"expected one window, found {launched_windows()}")
            s.screenshot("opened-with")
        finally:
            # Only the program this test launched, by its id.
            if app.running():
                os.kill(app.pid, signal.SIGTERM)
                deadline = time.monotonic() + 10
                while app.running() and time.monotonic() < deadline:
                    time.sleep(0.05)
                if app.running():
                    os.kill(app.pid, signal.SIGKILL)
            s.stop(launcher)

    return 0


if __name__ == "__main__":
    e2e.run_test("e2e open with", main)

# SPDX-License-Identifier: GPL-3.0-or-later
""""Open With" as a file manager does it, and double-clicks left to the user's editor.

The built desktop entry, its Exec line pointed at the program under test and nothing else changed,
is installed into a sandboxed XDG data folder beside one fixture editor that claims text/plain and
beside no other program. For GNOME (with a defaults list naming an editor that is not installed),
KDE and Xfce (no defaults list), GLib's `gio mime` must never name Tarvolo for the types people
double-click. Then GLib launches the entry (gio launch) with three files at once, as "Open With
Other Application" does: one program with one window listing the three, in the order given. KDE's
service menu must run that same command line.

usage: test_open_with.py --app PATH/TO/tarvolo --desktop-entry PATH/TO/dev.tarvolo.Tarvolo.desktop
                         [--artifacts DIR]
"""

import os
import re
import signal
import subprocess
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


FIXTURE_EDITOR = """[Desktop Entry]
Type=Application
Name=Fixture Editor
Exec=true %F
MimeType=text/plain;
"""

# Debian GNOME's defaults name its editor for some of these; here that editor is not installed,
# so GLib falls back to the programs that claim the type, as it does on a machine without it.
GNOME_DEFAULTS = """[Default Applications]
text/plain=org.gnome.TextEditor.desktop;
text/markdown=org.gnome.TextEditor.desktop;
"""

DOUBLE_CLICKED_TYPES = ["text/plain", "text/markdown", "application/json", "text/x-python", "text/x-log",
                        "application/x-yaml"]


def sandboxed_data(s, entry, entry_id):
    """An environment whose only XDG data folder holds the fixture editor, the built entry and the
    system's MIME database (for which type is a kind of which), and whose config folders are empty."""
    data = os.path.join(s.root, "xdg-data")
    applications = os.path.join(data, "applications")
    os.makedirs(applications)
    os.symlink("/usr/share/mime", os.path.join(data, "mime"))
    for name, text in ((entry_id, entry), ("fixture-editor.desktop", FIXTURE_EDITOR),
                       ("gnome-mimeapps.list", GNOME_DEFAULTS)):
        with open(os.path.join(applications, name), "w") as f:
            f.write(text)
    # GLib reads the types a program claims from the folder's index, as the package's install
    # trigger leaves it, not from the entries themselves.
    subprocess.run(["update-desktop-database", applications], check=True, timeout=30)
    config = os.path.join(s.root, "xdg-config")
    os.makedirs(config)
    return s.app_env({"XDG_DATA_DIRS": data, "XDG_CONFIG_DIRS": config})


def check_defaults(env, entry_id):
    """Per desktop and type: gio names the fixture editor where it can and Tarvolo nowhere, neither
    as the default nor among the registered or recommended programs."""
    app_name = entry_id.removesuffix(".desktop")
    for desktop in ("GNOME", "KDE", "XFCE"):
        for mime_type in DOUBLE_CLICKED_TYPES:
            r = subprocess.run(["gio", "mime", mime_type], env=dict(env, XDG_CURRENT_DESKTOP=desktop),
                               capture_output=True, text=True, timeout=30)
            said = r.stdout + r.stderr
            if app_name in said:
                raise e2e.HarnessError(f"on {desktop}, gio mime {mime_type} names Tarvolo:\n{said}")
            if mime_type == "text/plain" and "fixture-editor.desktop" not in said:
                raise e2e.HarnessError(f"gio does not see the fixture editor for text/plain:\n{said}")


def main():
    args = e2e.parse_test_arguments()
    if not args.desktop_entry:
        raise e2e.HarnessError("--desktop-entry is required")
    e2e.require_tools("gio", "update-desktop-database")

    with open(args.desktop_entry) as f:
        entry = f.read()
    exec_lines = re.findall(r"^Exec=(.*)$", entry, re.MULTILINE)
    if exec_lines != ["tarvolo %F"]:
        raise e2e.HarnessError(f"the desktop entry runs {exec_lines}, expected ['tarvolo %F']")
    entry_id = os.path.basename(args.desktop_entry)
    # KDE's context action, built beside the entry: the same command line, so the same one window.
    service_menu = os.path.join(os.path.dirname(args.desktop_entry), "servicemenu", entry_id)
    with open(service_menu) as f:
        menu_exec = re.findall(r"^Exec=(.*)$", f.read(), re.MULTILINE)
    if menu_exec != ["tarvolo %F"]:
        raise e2e.HarnessError(f"the service menu runs {menu_exec}, expected ['tarvolo %F']")

    with e2e.Session(args.app, artifacts=args.artifacts) as s:
        names = ["alpha.md", "beta.py", "gamma.rs"]
        paths = []
        for name in names:
            path = os.path.join(s.files, name)
            with open(path, "w") as f:
                f.write(name + "\n")
            paths.append(path)

        env = sandboxed_data(s, entry.replace("Exec=tarvolo %F", f"Exec={s.app_path} %F"), entry_id)
        check_defaults(env, entry_id)

        desktop_file = os.path.join(env["XDG_DATA_DIRS"], "applications", entry_id)
        launcher = s._spawn("gio-launch", ["gio", "launch", desktop_file] + paths, env=env)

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

# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvolo as a native Wayland client, end to end, under a headless sway: the first frame of its
xdg-shell window is the 500 × 700 content, pixel for pixel the window drawn offscreen; files dragged
from a GTK Wayland client are listed; a click on "Merge to Text File" writes the merged file into the
sandboxed Downloads folder and puts its exact bytes on the Wayland clipboard, as wl-paste reads them;
the keyboard answers the "✅ Merge Complete" alert (Return: "Open Folder"); and a large merged text
reaches the clipboard without the window ever holding it.

usage: test_wayland.py --app PATH/TO/tarvolo --input-client PATH/TO/tarvolo_virtual_input
                       --reference-shot PATH/TO/tarvolo_window_screenshot [--artifacts DIR]
"""

import argparse
import glob
import json
import os
import subprocess
import sys
import urllib.parse

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
from wayland_session import WaylandSession  # noqa: E402

APP_ID = "dev.tarvolo.Tarvolo"


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--input-client", required=True)
    parser.add_argument("--reference-shot", required=True)
    return parser.parse_args()


def image_diff(a, b):
    out = subprocess.run([e2e.PYTHON, os.path.join(e2e.HERE, "image_diff.py"), a, b], capture_output=True,
                         check=True, timeout=60)
    return json.loads(out.stdout)


def reference_window(s, path):
    """The empty window drawn by the same code offscreen, in the session's HOME (the notice names its
    Downloads folder)."""
    env = dict(s.env)
    env.update({"QT_QPA_PLATFORM": "offscreen", "ASAN_OPTIONS": "detect_leaks=0"})
    shot = os.path.join(s.root, "reference.png")
    r = subprocess.run(s.as_user + [s.reference_tool, shot], env=env, capture_output=True, timeout=60)
    if r.returncode != 0:
        raise e2e.HarnessError("the reference window was not drawn: " + r.stderr.decode(errors="replace"))
    os.replace(shot, path)


def main():
    args = parse_arguments()

    with WaylandSession(args.app, args.input_client, artifacts=args.artifacts) as s:
        s.reference_tool = s._reachable(os.path.abspath(args.reference_shot)) if s.user else args.reference_shot
        inputs = [
            ("notes.md", "# Notes\nMerged under Wayland ✅\n".encode()),
            ("main.cpp", b"int main() { return 0; }"),  # no final line feed
        ]
        paths = s.write_files(inputs)
        expected = e2e.merged_bytes(inputs)
        opened = s.install_recorder("xdg-open")

        # The window: a native xdg-shell toplevel with the application's id, its content 500 × 700,
        # and its first frame already the whole content.
        # Freed memory is given back at once under the address sanitizer too, so that the resident
        # size shows only what the window holds.
        asan = os.environ.get("ASAN_OPTIONS", "")
        app = s.start_app({"ASAN_OPTIONS": (asan + ":" if asan else "") + "quarantine_size_mb=0"})
        view = app.view()
        if view.get("shell") != "xdg_shell" or view.get("app_id") != APP_ID:
            raise e2e.HarnessError(f"the window is {view.get('shell')} with app id {view.get('app_id')!r}")
        geometry = app.geometry()
        if geometry[2:] != (500, 700):
            raise e2e.HarnessError(f"the window's content is {geometry[2]} × {geometry[3]}, expected 500 × 700")
        first = s.screenshot("first-frame", geometry)
        reference = os.path.join(s.artifacts, "reference-offscreen.png")
        reference_window(s, reference)
        diff = image_diff(first, reference)
        print(f"e2e wayland: first frame against the offscreen window: {diff}")
        if diff["a"] != [500, 700] or diff["differing"]:
            raise e2e.HarnessError(f"the first frame is not the window's content: {diff}")

        # Files dropped from a GTK Wayland client.
        app.drop(paths)
        app.expect_rows([name for name, _ in inputs])
        s.screenshot("dropped", geometry)

        # The merge, by a click on its button.
        alert = app.merge()
        merged = s.expect_merged(expected)
        print(f"e2e wayland: {os.path.basename(merged)}: {len(expected)} bytes as expected")

        # Another Wayland client pastes exactly the merged bytes.
        text = e2e.wait_until(lambda: s.clipboard_text() or None, 10, "text on the clipboard")
        if text.encode() != expected:
            raise e2e.HarnessError(f"the clipboard holds {text!r}")
        print("e2e wayland: wl-paste gives the merged file's bytes")
        s.screenshot("merge-complete")

        # The keyboard reaches the alert: Return is its default button, "Open Folder".
        want = "file://" + urllib.parse.quote(s.downloads)
        e2e.wait_until(lambda: len(opened()) >= 1, 10, "xdg-open to be called after the merge")
        s.key("Return")
        app.wait_closed(alert)
        e2e.wait_until(lambda: len(opened()) >= 2, 10, "the second xdg-open call")
        if opened() != [[want], [want]]:
            raise e2e.HarnessError(f"xdg-open was called with {opened()}, expected twice {want!r}")

        # A large merge, whose text is read and served by the clipboard keeper, never by the window:
        # the window's resident size does not grow by the text; then another client takes the
        # clipboard.
        line = "a large merged text ✅\n".encode()
        [large] = s.write_files([("large.txt", line * (32 * 1024 * 1024 // len(line)))])
        app.drop([large], "the large file")
        e2e.wait_until(lambda: app.list_rows() == [name for name, _ in inputs] + ["large.txt"], 10,
                       "the large file listed", interval=0.2)
        for name in os.listdir(s.downloads):
            os.unlink(os.path.join(s.downloads, name))
        before = e2e.status_kib(app.pid, "VmRSS")
        app.merge(timeout=30)
        [merged] = glob.glob(os.path.join(s.downloads, "*.txt"))
        size = os.path.getsize(merged)
        text = e2e.wait_until(lambda: s.clipboard_text(timeout=30) or None, 30, "the large text on the clipboard")
        if len(text.encode()) != size:
            raise e2e.HarnessError(f"the clipboard gives {len(text.encode())} bytes, the merged file has {size}")
        held = e2e.status_kib(app.pid, "VmRSS")
        if held > before + size // 2 // 1024:
            raise e2e.HarnessError(f"the window grew from {before} to {held} KiB with a {size}-byte text")
        subprocess.run(s.as_user + ["wl-copy", "taken"], env=s.env, check=True, timeout=10)
        e2e.wait_until(lambda: s.clipboard_text() == "taken" or None, 10, "the other client's text on the clipboard")
        print(f"e2e wayland: {size} bytes on the clipboard, the window resident {before} KiB before the merge "
              f"and {held} KiB after")
        s.key("Return")

        app.stop_cleanly()
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e wayland", main)

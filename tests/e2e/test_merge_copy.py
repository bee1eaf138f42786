#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvolo-merge --copy: the merged text on the clipboard once the command has returned, kept by
tarvolo-clipboard until another program copies — under Xvfb (where a clipboard manager runs, a
small text is handed to it and a large one is not) and under headless sway; where no clipboard can
be reached, exit status 1 and the reason, never a hang or a silent success.

usage: test_merge_copy.py --app PATH/TO/tarvolo --input-client PATH/TO/tarvolo_virtual_input
                          [--artifacts DIR]
"""

import argparse
import contextlib
import hashlib
import os
import shutil
import signal
import socket
import stat
import subprocess
import sys
import tempfile
import time
import types

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tarvolo_e2e as e2e  # noqa: E402
from test_clipboard_keeper import check_alone, clipboard_bytes, keepers  # noqa: E402
from wayland_session import WaylandSession  # noqa: E402

LINE = "a line of the merge ✅\n".encode()


def parse_arguments():
    parser = argparse.ArgumentParser()
    parser.add_argument("--app", required=True)
    parser.add_argument("--artifacts")
    parser.add_argument("--input-client", required=True)
    return parser.parse_args()


@contextlib.contextmanager
def silent_display(path):
    """A display at the socket path that accepts every connection and never says a word: the kernel
    completes each connection into the listening socket's backlog, where nobody reads it."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    listening = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        listening.bind(path)
        listening.listen(64)
        yield path
    finally:
        listening.close()
        os.unlink(path)


def free_x11_display():
    """A display number no X server uses here."""
    return next(n for n in range(600, 700)
                if not os.path.exists(f"/tmp/.X11-unix/X{n}") and not os.path.exists(f"/tmp/.X{n}-lock"))


def keepers_of(variable, value):
    return keepers(types.SimpleNamespace(env={variable: value}), variable)


def merge_copy(session, program, files, env=None, as_user=(), extra=()):
    """Runs tarvolo-merge --copy into a new folder; (status, merged bytes or None, stderr). Its
    standard streams are pipes: a keeper that held one would keep the run from ending."""
    out = tempfile.mkdtemp(dir=session.root)
    if getattr(session, "user", None):
        os.chown(out, *session.user)
    r = subprocess.run(list(as_user) + [program, "--copy", "-o", out, *extra, *files], env=env or session.env,
                       capture_output=True, timeout=30)
    made = os.listdir(out)
    merged = None
    if made:
        with open(os.path.join(out, made[0]), "rb") as f:
            merged = f.read()
        if r.stdout.decode().strip() != os.path.join(out, made[0]):
            raise e2e.HarnessError(f"tarvolo-merge printed {r.stdout!r}, not the merged file's path")
    return r.returncode, merged, r.stderr.decode()


def copied(session, program, files, paste, variable, as_user=()):
    """A --copy that must succeed: the paste equals the file, a keeper serves it; its bytes and pid."""
    status, merged, err = merge_copy(session, program, files, as_user=as_user)
    if status != 0 or merged is None:
        raise e2e.HarnessError(f"tarvolo-merge --copy ended {status}: {err}")
    [keeper] = e2e.wait_until(lambda: keepers(session, variable) or None, 5, "the keeper")
    got = paste()
    if got != merged:
        raise e2e.HarnessError(f"the paste gave {len(got or b'')} bytes, not the {len(merged)} merged")
    return merged, keeper


def gone_after_copy(session, copy, variable):
    copy()
    taken = time.monotonic()
    e2e.wait_until(lambda: not keepers(session, variable) or None, 1, "the keeper to leave once another program copied")
    return time.monotonic() - taken


def on_x11(args):
    with e2e.Session(args.app, artifacts=args.artifacts, accessibility=False) as s:
        program = os.path.join(os.path.dirname(s.app_path), "tarvolo-merge")
        [small, medium, large] = s.write_files([("notes.md", "# Notes ✅\nfrom the terminal\n".encode()),
                                                ("medium.txt", LINE * (2 * 1024 * 1024 // len(LINE))),
                                                ("large.txt", LINE * (6 * 1024 * 1024 // len(LINE)))])
        paste = lambda: clipboard_bytes(s, timeout=60)  # noqa: E731
        merged, keeper = copied(s, program, [large], paste, "DISPLAY")
        with open(f"/proc/{keeper}/cmdline", "rb") as f:
            merged_path = f.read().split(b"\0")[2].decode()
        check_alone(keeper, merged_path)
        # A second --copy takes over, the first keeper leaving. Its Wayland display accepts the
        # connection and never answers, so the X11 one is set, as under GNOME, whose compositor lets
        # no program set its clipboard without a window, but shares that of its X11 display.
        with silent_display(os.path.join(s.root, "silent-wayland")) as wayland:
            s.env["WAYLAND_DISPLAY"] = wayland
            merged, second = copied(s, program, [small], paste, "DISPLAY")
            del s.env["WAYLAND_DISPLAY"]
        e2e.wait_until(lambda: keeper not in keepers(s) or None, 1, "the first keeper to leave")
        took = gone_after_copy(s, lambda: subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"other",
                                                         env=s.env, timeout=10, check=True,
                                                         stdout=subprocess.DEVNULL), "DISPLAY")
        print(f"e2e merge copy: X11 keeper gone {took:.2f} s after another program copied")

        # With a clipboard manager: a small text is the manager's and the keeper leaves (2 MiB comes to
        # it in increments); a large one stays with the keeper, the manager never asked.
        manager = s._spawn("clipboard-manager", [e2e.PYTHON, os.path.join(e2e.HERE, "clipboard_manager.py")],
                           read_lines=True)
        manager.wait_line(lambda l: l in ("READY",) or l.startswith("FAILED"), 10, "the clipboard manager")
        for name, files in (("small", [small]), ("2 MiB", [medium])):
            status, merged, err = merge_copy(s, program, files)
            if status != 0:
                raise e2e.HarnessError(f"tarvolo-merge --copy of the {name} text with a manager ended {status}: {err}")
            expected = f"SAVED {len(merged)} {hashlib.sha256(merged).hexdigest()}"
            manager.wait_line(lambda l: l == expected, 20, f"the manager to save the {name} text")
            e2e.wait_until(lambda: not keepers(s) or None, 5, "the keeper to leave once the manager has the text")
            if name == "small" and paste() != merged:
                raise e2e.HarnessError("the manager does not give the merged text")
        manager.next_lines()
        merged, keeper = copied(s, program, [large], paste, "DISPLAY")
        if any(l.startswith("SAVED") for l in manager.next_lines()):
            raise e2e.HarnessError(f"a text of {len(merged)} bytes was handed to the manager")
        print("e2e merge copy: texts of up to 2 MiB handed to the clipboard manager, 6 MiB kept")
        manager.stop()

        # No clipboard to reach: exit 1 and the reason, in seconds, and no keeper left behind to take
        # the clipboard later; with no display named, nothing is merged. The stats line tells of
        # the merged file wherever there is one.
        bare = {k: v for k, v in s.env.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        silent_x11 = f":{free_x11_display()}"
        with silent_display(f"/tmp/.X11-unix/X{silent_x11[1:]}"), \
                silent_display(os.path.join(s.root, "silent-wayland")) as silent_wayland:
            cases = [("no display named", bare, False, "no display is named"),
                     ("no display answers", dict(bare, WAYLAND_DISPLAY="nowhere", DISPLAY=":999"), True,
                      "no clipboard could be reached"),
                     ("an X11 display that never answers", dict(bare, DISPLAY=silent_x11), True,
                      "no clipboard could be reached"),
                     ("a Wayland display that never answers", dict(bare, WAYLAND_DISPLAY=silent_wayland,
                                                                   DISPLAY=":999"), True,
                      "no clipboard could be reached"),
                     ("neither display answers", dict(bare, WAYLAND_DISPLAY=silent_wayland, DISPLAY=silent_x11),
                      True, "no clipboard could be reached")]
            for name, env, made, reason in cases:
                status, merged, err = merge_copy(s, program, [small], env=env, extra=("--stats",))
                if status != 1 or reason not in err or (merged is not None) != made or ("tokens" in err) != made:
                    raise e2e.HarnessError(f"{name}: status {status}, file made {merged is not None}, told {err!r}")
                for variable in ("DISPLAY", "WAYLAND_DISPLAY"):
                    if variable in env:
                        e2e.wait_until(lambda: not keepers_of(variable, env[variable]) or None, 2,
                                       f"{name}: the keeper to be gone")

            # A keeper that ends before it answers (here killed while its display keeps silent).
            out = tempfile.mkdtemp(dir=s.root)
            run = subprocess.Popen([program, "--copy", "-o", out, small], env=dict(bare, DISPLAY=silent_x11),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
            try:
                [pid] = e2e.wait_until(lambda: keepers_of("DISPLAY", silent_x11) or None, 5, "the keeper")
                os.kill(pid, signal.SIGKILL)
                _, err = run.communicate(timeout=10)
            finally:
                run.kill()
                run.wait()
            if run.returncode != 1 or "the copy failed" not in err.decode():
                raise e2e.HarnessError(f"a killed keeper: status {run.returncode}, told {err!r}")

        # A keeper that is missing or cannot be run, beside a copy of the program: exit 1 and the
        # reason, the clipboard keeping what it held.
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"earlier", env=s.env, timeout=10,
                       check=True, stdout=subprocess.DEVNULL)
        keeper_program = os.path.join(os.path.dirname(program), "tarvolo-clipboard")
        for name, keeper_bytes, mode in (("missing", None, 0), ("not executable", None, 0o644),
                                         ("not a program", b"neither ELF nor script\n", 0o755)):
            folder = tempfile.mkdtemp(dir=s.root)
            shutil.copy(program, folder)
            if mode:
                kept = os.path.join(folder, "tarvolo-clipboard")
                if keeper_bytes is None:
                    shutil.copy(keeper_program, kept)
                else:
                    with open(kept, "wb") as f:
                        f.write(keeper_bytes)
                os.chmod(kept, mode)
            status, merged, err = merge_copy(s, os.path.join(folder, "tarvolo-merge"), [small])
            if status != 1 or merged is None or "tarvolo-clipboard is missing or cannot be run" not in err:
                raise e2e.HarnessError(f"a keeper {name}: status {status}, told {err!r}")
            if paste() != b"earlier":
                raise e2e.HarnessError(f"a keeper {name}: the clipboard lost its earlier text")
        check_keeper_answers(s, keeper_program, small, paste)

        status, _, err = merge_copy(s, program, [small], extra=("--stdout",))  # -o too: told first
        if status != 2 or "--stdout" not in err:
            raise e2e.HarnessError(f"--copy --stdout: status {status}, told {err!r}")


def check_keeper_answers(session, keeper_program, text_file, paste, clipboard="x11", earlier=b"earlier",
                         as_user=()):
    """The keeper on its own, its answers read as far as a table says: a file that is gone by the time
    it reads it is told as one ('F'); when nobody waits for the answer any more (the pipe's read end
    closed, before or after its 'R'), it leaves without the clipboard, which keeps the earlier text
    or, had it been taken already, is let go again: never the text of a copy reported failed. A keeper
    started ahead whose file never comes (the merge failed: its path's socket closed with no path)
    leaves after its 'R' without a word more and without the clipboard."""
    missing = os.path.join(os.path.dirname(text_file), "gone.txt")
    cases = [("a merged file that is gone", missing, 2, b"RF", True),
             ("nobody waits from the start", text_file, 0, b"", True),
             ("no file given", None, 2, b"R", True),
             ("nobody waits once reading", text_file, 1, b"R", False)]
    for name, path, read, expected, kept in cases:
        reader, writer = os.pipe()
        if read == 0:
            os.close(reader)
        given, theirs = socket.socketpair()
        # bash: dash takes descriptors of one digit only.
        proc = subprocess.Popen(list(as_user) + ["bash", "-c", f'exec "$0" "$@" 3>&{writer} 4<&{theirs.fileno()}',
                                                 keeper_program, clipboard],
                                env=session.env, pass_fds=(writer, theirs.fileno()), start_new_session=True,
                                stderr=subprocess.PIPE)
        os.close(writer)
        theirs.close()
        if path is not None:
            given.sendall(os.fsencode(path))
        given.close()
        try:
            got = b""
            if read:
                with os.fdopen(reader, "rb", buffering=0) as answers:
                    while len(got) < read:
                        byte = answers.read(1)
                        if not byte:
                            break
                        got += byte
            proc.wait(timeout=15)
        finally:
            proc.kill()
            proc.wait()
        now = paste()
        with open(text_file, "rb") as f:
            text = f.read()
        if got != expected or now == text or (kept and now != earlier):
            raise e2e.HarnessError(f"the keeper, {name}, on {clipboard}: answered {got!r} and ended "
                                   f"{proc.returncode}, the clipboard holds {now!r}; {proc.stderr.read()!r}")


def on_sway(args):
    with WaylandSession(args.app, args.input_client, artifacts=args.artifacts, accessibility=False) as s:
        # Beside the program and its keeper, wherever the session's user runs them from.
        program = s._reachable(os.path.join(os.path.dirname(os.path.abspath(args.app)), "tarvolo-merge"),
                               os.path.dirname(s.app_path))
        [small] = s.write_files([("notes.md", "# Notes ✅\nfrom the terminal under sway\n".encode())])

        def paste():
            r = subprocess.run(s.as_user + ["wl-paste", "--no-newline", "--type", "text/plain;charset=utf-8"],
                               env=s.env, capture_output=True, timeout=30)
            return r.stdout if r.returncode == 0 else None
        copied(s, program, [small], paste, "XDG_RUNTIME_DIR", as_user=s.as_user)
        took = gone_after_copy(s, lambda: subprocess.run(s.as_user + ["wl-copy", "other"], env=s.env, timeout=10,
                                                         check=True), "XDG_RUNTIME_DIR")
        print(f"e2e merge copy: sway keeper gone {took:.2f} s after another client copied")
        check_keeper_answers(s, os.path.join(os.path.dirname(program), "tarvolo-clipboard"), small, paste,
                             clipboard="wayland", earlier=b"other", as_user=s.as_user)


def main():
    args = parse_arguments()
    on_x11(args)
    on_sway(args)
    return 0


if __name__ == "__main__":
    e2e.run_test("e2e_merge_copy", main)

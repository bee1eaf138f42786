# SPDX-License-Identifier: GPL-3.0-or-later
"""Mounts faultfs.py over a folder for the length of a with block, for Python tests.

    with FaultFs(backing, mountpoint) as fs:
        fs.fail("fsync", "EIO")   # every fsync fails from now on
        fs.fail(None)             # nothing fails
        fs.stall("read")          # every read waits until fs.fail(None), at most a minute
        fs.stalled()              # whether a call is being held now
"""

import os
import subprocess
import sys
import time

FAULTFS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "faultfs.py")
# Debian's own interpreter: python3-fusepy is installed for it.
PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def available():
    """Whether a FUSE file system can be mounted here at all."""
    return os.path.exists("/dev/fuse")


def _mounted(path):
    try:
        return os.stat(path).st_dev != os.stat(os.path.join(path, "..")).st_dev
    except OSError:
        return False


class FaultFs:
    def __init__(self, backing, mountpoint, log=None):
        self.backing = backing
        self.mountpoint = mountpoint
        self.control = os.path.join(os.path.dirname(os.path.abspath(backing)),
                                    os.path.basename(backing) + ".control")
        self.log = log
        self.process = None

    def fail(self, call, errno_name="EIO"):
        with open(self.control, "w") as f:
            f.write(f"{call} {errno_name}\n" if call else "")

    def stall(self, call):
        with open(self.control, "w") as f:
            f.write(f"stall {call}\n")

    def stalled(self):
        return os.path.exists(self.control + ".stalled")

    def __enter__(self):
        os.makedirs(self.backing, exist_ok=True)
        os.makedirs(self.mountpoint, exist_ok=True)
        self.fail(None)
        out = open(self.log, "ab") if self.log else subprocess.DEVNULL
        self.process = subprocess.Popen([PYTHON, FAULTFS, self.backing, self.mountpoint, self.control],
                                        stdout=out, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 20
        while not _mounted(self.mountpoint):
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.__exit__(None, None, None)
                raise RuntimeError(f"faultfs did not mount {self.mountpoint}")
            time.sleep(0.05)
        return self

    def __exit__(self, exc_type, exc, tb):
        self.fail(None)
        # SIGTERM makes the file system unmount itself; a lazy unmount is the fallback.
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if _mounted(self.mountpoint):
            subprocess.run(["umount", "-l", self.mountpoint], check=False)
        return False

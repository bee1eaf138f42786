#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""tarvolo-merge saving onto ext4 whose disk loses the writes of the merged file's first 4 MiB and
takes every later one: the disk is a loop device over a file on a full tmpfs with a hole where that
file's first bytes go, so writing there fails. The system tells of such a loss once, to the first
flush that asks; a merge large enough to be flushed while it still copies must report it all the
same: "Failed while saving NAME", the system's reason, exit status 1, and no hidden file left.

usage: test_lost_writes.py --merge PATH/TO/tarvolo-merge   (root, loop devices, e2fsprogs)
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
MIB = 1 << 20
BLOCK = 4096
LOST = 4 * MIB


class NoDisk(Exception):
    """The losing disk could not be made here (no right to mount, no loop device left)."""


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


def first_free_block(device):
    """Where ext4 puts a large file's data on a fresh file system: the first free stretch in group 0
    that holds the bytes lost (before it lie a few free blocks between the group's tables)."""
    found = re.search(r"^Group 0:.*?^  Free blocks: ([\d, -]+)$", run("dumpe2fs", device), re.M | re.S)
    for stretch in found.group(1).split(", ") if found else []:
        first, _, last = stretch.partition("-")
        if int(last or first) - int(first) + 1 >= LOST // BLOCK:
            return int(first)
    raise RuntimeError(f"dumpe2fs shows no free stretch of {LOST} bytes in group 0")


class LosingDisk:
    """An ext4 file system mounted at `mountpoint` for the length of a with block."""

    def __init__(self, work):
        self.work = work
        self.backing = os.path.join(work, "backing")
        self.mountpoint = os.path.join(work, "disk")
        self.undo = []

    def __enter__(self):
        os.makedirs(self.backing)
        os.makedirs(self.mountpoint)
        try:
            run("mount", "-t", "tmpfs", "-o", "size=80m", "tmpfs", self.backing)
            self.undo.append(["umount", self.backing])
            image = os.path.join(self.backing, "disk.img")
            with open(image, "wb") as f:
                os.posix_fallocate(f.fileno(), 0, 64 * MIB)
            device = run("losetup", "--find", "--show", image).strip()
            self.undo.append(["losetup", "-d", device])
            run("mkfs.ext4", "-q", "-F", "-b", str(BLOCK), "-O", "^has_journal", "-E",
                "nodiscard,lazy_itable_init=0", device)
            start = first_free_block(device) * BLOCK
            run("mount", "-o", "errors=continue", device, self.mountpoint)
            self.undo.append(["umount", self.mountpoint])
            run("fallocate", "--punch-hole", "--offset", str(start), "--length", str(LOST), image)
            # No room left: a write into the hole finds no page for it, one elsewhere reuses its own.
            usage = os.statvfs(self.backing)
            used = (usage.f_blocks - usage.f_bfree) * usage.f_frsize
            run("mount", "-o", f"remount,size={used}", self.backing)
        except subprocess.CalledProcessError as failed:
            self.__exit__(None, None, None)
            raise NoDisk(f"{' '.join(failed.cmd)}: {failed.stderr.strip()}") from failed
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        for command in reversed(self.undo):
            subprocess.run(command, check=False, capture_output=True)
        self.undo = []
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--merge", required=True)
    args = parser.parse_args()
    if os.geteuid() != 0 or not all(shutil.which(tool) for tool in ("losetup", "mkfs.ext4", "dumpe2fs",
                                                                      "fallocate")):
        print("needs root, losetup, mkfs.ext4, dumpe2fs and fallocate")
        return SKIP
    if subprocess.run(["losetup", "--find"], capture_output=True).returncode != 0:
        print("no free loop device here")
        return SKIP

    # Below the size the merged file is flushed from while it is written, and well above it.
    for size in (1 * MIB, 40 * MIB):
        with tempfile.TemporaryDirectory(prefix="tarvolo-lost-") as work:
            source = os.path.join(work, "input.txt")
            with open(source, "wb") as f:
                line = b"0123456789abcdef" * 6 + b"lost\n"
                f.write((line * (size // len(line) + 1))[:size])
            try:
                with LosingDisk(work) as disk:
                    outcome = subprocess.run([args.merge, "-o", disk.mountpoint, source], capture_output=True,
                                             text=True, timeout=120)
                    left = sorted(set(os.listdir(disk.mountpoint)) - {"lost+found"})
            except NoDisk as missing:
                print(f"no losing disk here: {missing}")
                return SKIP
            want = re.compile(r"Failed while saving (input\.txt-[0-9a-f]{6}-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\dZ\.txt)\n"
                              r"Error: (No space left on device|Input/output error)\n")
            found = want.fullmatch(outcome.stderr)
            if outcome.returncode != 1 or not found:
                print(f"{size} bytes: exit status {outcome.returncode}, standard error {outcome.stderr!r}")
                return 1
            # The file as far as it was written keeps the merged file's name; nothing else is there.
            if left != [found.group(1)]:
                print(f"{size} bytes: left in the folder: {left}")
                return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())

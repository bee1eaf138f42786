#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""A small FUSE file system for tests: every call is passed to a backing folder, except that fsync
or close (FUSE's flush) fails on demand, as a disk or a network file system reports a lost write,
and that read or write stalls on demand, as a network file system whose server stops answering.

usage: faultfs.py BACKING MOUNTPOINT CONTROL

CONTROL is a file read at each fsync, close and read: "fsync EIO" fails every fsync with EIO, "close
ENOSPC" fails every close with ENOSPC, "read EIO" every read with EIO; "stall read" (or "stall write") holds every read (write) until
the control file says otherwise, at most a minute, with the file CONTROL.stalled present while one
is held; anything else (or no file) fails nothing. Calls are served on threads of their own, so a
stalled read holds up only its caller. The file system
runs in the foreground until it is unmounted or sent SIGTERM, which unmounts it. Debian's fusepy
(python3-fusepy) needs root here: libfuse2 mounts with mount(2) itself.
"""

import errno
import os
import sys
import time

from fusepy import FUSE, FuseOSError, Operations


class FaultFS(Operations):
    def __init__(self, backing, control):
        self.backing = os.path.realpath(backing)
        self.control = control

    def _path(self, path):
        return os.path.join(self.backing, path.lstrip("/"))

    def _words(self):
        try:
            with open(self.control) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def _fail(self, call):
        words = self._words()
        if len(words) == 2 and words[0] == call:
            raise FuseOSError(getattr(errno, words[1]))

    def _stall(self, call):
        deadline = time.monotonic() + 60
        marker = self.control + ".stalled"
        held = False
        while self._words() == ["stall", call] and time.monotonic() < deadline:
            if not held:
                open(marker, "w").close()
                held = True
            time.sleep(0.05)
        if held:
            try:
                os.unlink(marker)
            except FileNotFoundError:
                pass

    def __call__(self, op, path, *args):
        try:
            return super().__call__(op, path, *args)
        except OSError as e:
            if isinstance(e, FuseOSError):
                raise
            raise FuseOSError(e.errno or errno.EIO)

    # --- passed through -------------------------------------------------------------------------

    def access(self, path, mode):
        if not os.access(self._path(path), mode):
            raise FuseOSError(errno.EACCES)

    def getattr(self, path, fh=None):
        st = os.lstat(self._path(path))
        return {k: getattr(st, k) for k in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_size",
                                             "st_atime", "st_mtime", "st_ctime", "st_ino")}

    def readdir(self, path, fh):
        return [".", ".."] + os.listdir(self._path(path))

    def readlink(self, path):
        return os.readlink(self._path(path))

    def statfs(self, path):
        st = os.statvfs(self._path(path))
        return {k: getattr(st, k) for k in ("f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail",
                                             "f_ffree", "f_files", "f_flag", "f_frsize", "f_namemax")}

    def chmod(self, path, mode):
        os.chmod(self._path(path), mode)

    def chown(self, path, uid, gid):
        os.lchown(self._path(path), uid, gid)

    def utimens(self, path, times=None):
        os.utime(self._path(path), times, follow_symlinks=False)

    def mkdir(self, path, mode):
        os.mkdir(self._path(path), mode)

    def rmdir(self, path):
        os.rmdir(self._path(path))

    def mknod(self, path, mode, dev):
        os.mknod(self._path(path), mode, dev)

    def unlink(self, path):
        os.unlink(self._path(path))

    def symlink(self, target, source):
        os.symlink(source, self._path(target))

    def link(self, target, source):
        os.link(self._path(source), self._path(target))

    def rename(self, old, new):
        os.rename(self._path(old), self._path(new))

    def open(self, path, flags):
        return os.open(self._path(path), flags & ~os.O_CREAT)

    def create(self, path, mode, fi=None):
        return os.open(self._path(path), os.O_WRONLY | os.O_CREAT | os.O_EXCL, mode)

    def read(self, path, size, offset, fh):
        self._fail("read")
        self._stall("read")
        return os.pread(fh, size, offset)

    def write(self, path, data, offset, fh):
        self._stall("write")
        return os.pwrite(fh, data, offset)

    def truncate(self, path, length, fh=None):
        if fh is None:
            os.truncate(self._path(path), length)
        else:
            os.ftruncate(fh, length)

    def release(self, path, fh):
        os.close(fh)

    # --- failing on demand ----------------------------------------------------------------------

    def flush(self, path, fh):
        self._fail("close")

    def fsync(self, path, datasync, fh):
        self._fail("fsync")
        os.fsync(fh)


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    backing, mountpoint, control = sys.argv[1:]
    FUSE(FaultFS(backing, os.path.abspath(control)), mountpoint, foreground=True, nothreads=False,
         default_permissions=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: GPL-3.0-or-later
"""A client of the session bus kept for a whole test session: the compositor's D-Bus interfaces
(GNOME Shell's Eval, Screenshot and Introspect, KWin's ScreenShot2 and Scripting) are called through
it, one call a line, without starting a process per call.

Reads one JSON request a line from standard input and answers each with one line, "OK <json>" or
"ERROR <message>":

    {"call": [DEST, PATH, INTERFACE, METHOD, SIGNATURE, ARGS]}
        the method's reply, unpacked (ARGS is a list matching SIGNATURE).
    {"call": [...], "pipe": PNG}
        the same with the write end of a pipe as the last argument (a handle, "h" ending
        SIGNATURE): the raw image the compositor writes into it (32-bit pixels, described by the
        reply's width, height and stride) is saved as the PNG named, and the reply is returned.
    {"pixels": [PNG, X, Y, WIDTH, HEIGHT]}
        the colours of a region of a PNG, row by row, as [r, g, b] lists.

Prints "READY" once connected.
usage: desktop_bus.py
"""

import json
import os
import sys
import threading

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf, Gio, GLib  # noqa: E402


def call(bus, request, pipe_to=None):
    dest, path, interface, method, signature, args = request
    if pipe_to is None:
        reply = bus.call_sync(dest, path, interface, method, GLib.Variant("(" + signature + ")", tuple(args)),
                              None, Gio.DBusCallFlags.NONE, 20000, None)
        return reply.unpack()
    read_fd, write_fd = os.pipe()
    fds = Gio.UnixFDList.new()
    fds.append(write_fd)
    os.close(write_fd)
    chunks = []

    def drain():
        with os.fdopen(read_fd, "rb") as f:
            chunks.append(f.read())
    reader = threading.Thread(target=drain)
    reader.start()
    try:
        reply, _ = bus.call_with_unix_fd_list_sync(
            dest, path, interface, method, GLib.Variant("(" + signature + ")", tuple(args) + (0,)),
            None, Gio.DBusCallFlags.NONE, 20000, fds, None)
    finally:
        for fd in fds.steal_fds():  # our copy of the write end: closed, the reader sees the data end
            os.close(fd)
    reader.join(20)
    results = reply.unpack()[0]
    width, height, stride = results["width"], results["height"], results["stride"]
    save_bgra(b"".join(chunks), width, height, stride, pipe_to)
    return results


def save_bgra(data, width, height, stride, path):
    """Saves 32-bit pixels stored blue, green, red, alpha (a little-endian ARGB word) as a PNG."""
    rgb = bytearray(width * height * 3)
    for y in range(height):
        row = data[y * stride:y * stride + width * 4]
        out = memoryview(rgb)[y * width * 3:(y + 1) * width * 3]
        out[0::3] = row[2::4]
        out[1::3] = row[1::4]
        out[2::3] = row[0::4]
    pixbuf = GdkPixbuf.Pixbuf.new_from_bytes(GLib.Bytes.new(bytes(rgb)), GdkPixbuf.Colorspace.RGB, False, 8,
                                             width, height, width * 3)
    pixbuf.savev(path, "png", [], [])


def pixels(path, x, y, width, height):
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    data = pixbuf.get_pixels()
    step, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    return [[list(data[(y + j) * stride + (x + i) * step:(y + j) * stride + (x + i) * step + 3]) for i in range(width)]
            for j in range(height)]


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    print("READY", flush=True)
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            request = json.loads(line)
            if "pixels" in request:
                answer = pixels(*request["pixels"])
            else:
                answer = call(bus, request["call"], request.get("pipe"))
            print("OK " + json.dumps(answer), flush=True)
        except Exception as error:  # every failure is the test's to report
            print("ERROR " + " ".join(str(error).split()), flush=True)


if __name__ == "__main__":
    main()

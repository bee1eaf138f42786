# SPDX-License-Identifier: GPL-3.0-or-later
"""Compares two pictures pixel by pixel and prints, as JSON, their sizes, how many pixels differ and
the largest difference of one channel. usage: image_diff.py A.png B.png"""

import json
import sys

import gi

gi.require_version("GdkPixbuf", "2.0")
from gi.repository import GdkPixbuf  # noqa: E402


def rgb_rows(path):
    pixbuf = GdkPixbuf.Pixbuf.new_from_file(path)
    data = pixbuf.get_pixels()
    step, stride = pixbuf.get_n_channels(), pixbuf.get_rowstride()
    rows = []
    for y in range(pixbuf.get_height()):
        row = data[y * stride:y * stride + pixbuf.get_width() * step]
        rows.append(bytes(b for i, b in enumerate(row) if i % step < 3) if step != 3 else bytes(row))
    return pixbuf.get_width(), pixbuf.get_height(), rows


a_width, a_height, a = rgb_rows(sys.argv[1])
b_width, b_height, b = rgb_rows(sys.argv[2])
differing = 0
largest = 0
if (a_width, a_height) == (b_width, b_height):
    for row_a, row_b in zip(a, b):
        if row_a == row_b:
            continue
        for x in range(a_width):
            delta = max(abs(row_a[3 * x + c] - row_b[3 * x + c]) for c in range(3))
            if delta:
                differing += 1
                largest = max(largest, delta)
print(json.dumps({"a": [a_width, a_height], "b": [b_width, b_height], "differing": differing, "largest": largest}))

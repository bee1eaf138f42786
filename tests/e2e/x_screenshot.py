# SPDX-License-Identifier: GPL-3.0-or-later
"""Saves the whole X screen of $DISPLAY as a PNG. usage: x_screenshot.py FILE.png"""

import sys

import gi

gi.require_version("Gdk", "3.0")
from gi.repository import Gdk  # noqa: E402

root = Gdk.get_default_root_window()
pixbuf = Gdk.pixbuf_get_from_window(root, 0, 0, root.get_width(), root.get_height())
pixbuf.savev(sys.argv[1], "png", [], [])

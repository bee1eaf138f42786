# SPDX-License-Identifier: GPL-3.0-or-later
"""A drag source of another toolkit for the end-to-end tests: a small GTK 3 window at x, y that
offers the given files as text/uri-list (copy) when dragged with the first button.

Prints one line per event on standard output: READY <window id> once the window is on screen (its
X window id, or 0 on Wayland, where the compositor places the window by its app id
"tarvolo-e2e-drag-source"),
BEGIN when a drag starts, ACTION <n> whenever the target's answer changes (0: not accepted),
DATA when the target fetched the URIs, FAILED <reason> for a drag that was refused or cancelled,
and END when the drag is over.

usage: gtk_drag_source.py X Y FILE...
"""

import os
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, GLib, Gtk  # noqa: E402


def say(text):
    print(text, flush=True)


def main():
    x, y = int(sys.argv[1]), int(sys.argv[2])
    uris = [GLib.filename_to_uri(os.path.abspath(p), None) for p in sys.argv[3:]]
    GLib.set_prgname("tarvolo-e2e-drag-source")  # the Wayland app id

    window = Gtk.Window(title="tarvolo-e2e-drag-source")
    window.set_default_size(160, 160)
    window.move(x, y)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="\n".join(os.path.basename(u) for u in uris)))
    window.add(box)

    box.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                        Gdk.DragAction.COPY)
    state = {"context": None, "action": 0}

    def watch_action():
        context = state["context"]
        if context is None:
            return False
        action = int(context.get_selected_action())
        if action != state["action"]:
            state["action"] = action
            say(f"ACTION {action}")
        return True

    def on_begin(_widget, context):
        state["context"] = context
        state["action"] = 0
        say("BEGIN")
        GLib.timeout_add(10, watch_action)

    def on_data_get(_widget, _context, selection, _info, _time):
        selection.set_uris(uris)
        say("DATA")

    def on_failed(_widget, _context, result):
        say(f"FAILED {int(result)}")
        return False

    def on_end(_widget, _context):
        state["context"] = None
        say("END")

    box.connect("drag-begin", on_begin)
    box.connect("drag-data-get", on_data_get)
    box.connect("drag-failed", on_failed)
    box.connect("drag-end", on_end)

    def on_mapped(*_args):
        surface = window.get_window()
        xid = surface.get_xid() if isinstance(surface, GdkX11.X11Window) else 0
        GLib.idle_add(lambda: say(f"READY {xid}") and False)
        return False

    window.connect("map-event", on_mapped)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()

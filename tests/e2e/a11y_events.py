# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints, one JSON object a line, the AT-SPI events that one application (found by its process id)
sends a screen reader: children added to and removed from an object, focus, and objects shown, each
with the source's role and name and, for children-changed, the parent's. Prints READY once it
listens. A PID of 0 takes every application's, so that listening can start before the one wanted
does. usage: a11y_events.py PID"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

EVENTS = ("object:children-changed", "focus:", "object:state-changed:showing")


def describe(node):
    try:
        return node.get_role_name(), node.get_name() or "", node.get_description() or ""
    except Exception:
        return "", "", ""


def main():
    wanted = int(sys.argv[1])

    def on_event(event):
        try:
            if wanted and event.source.get_process_id() != wanted:
                return
        except Exception:
            return
        role, name, description = describe(event.source)
        entry = {"type": event.type, "role": role, "name": name, "description": description,
                 "detail1": event.detail1}
        if event.type.startswith("object:children-changed"):
            child = event.any_data
            entry["child_role"], entry["child_name"], _ = describe(child) if child else ("", "", "")
        print(json.dumps(entry), flush=True)

    listener = Atspi.EventListener.new(on_event)
    for kind in EVENTS:
        listener.register(kind)
    print("READY", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

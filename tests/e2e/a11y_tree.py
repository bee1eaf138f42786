# SPDX-License-Identifier: GPL-3.0-or-later
"""Prints the accessibility tree of one application, found by its process id, as JSON: a depth-first
list of objects with role, name, description, depth, parent_role, screen extents, state names, the
names of its actions and, for objects with a text interface, their text.
usage: a11y_tree.py PID"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def states(node):
    names = []
    state_set = node.get_state_set()
    for state in (Atspi.StateType.SHOWING, Atspi.StateType.VISIBLE, Atspi.StateType.ENABLED,
                  Atspi.StateType.FOCUSED, Atspi.StateType.FOCUSABLE, Atspi.StateType.SELECTED,
                  Atspi.StateType.ACTIVE):
        if state_set.contains(state):
            names.append(state.value_nick)
    return names


def walk(node, depth, parent_role, out):
    try:
        role = node.get_role_name()
        name = node.get_name() or ""
    except Exception:
        return
    entry = {"role": role, "name": name, "description": "", "depth": depth, "parent_role": parent_role,
             "x": 0, "y": 0, "width": 0, "height": 0, "states": [], "actions": [], "text": None}
    try:
        entry["description"] = node.get_description() or ""
    except Exception:
        pass
    try:
        action = node.get_action_iface()
        if action is not None:
            entry["actions"] = [action.get_action_name(i) for i in range(action.get_n_actions())]
    except Exception:
        pass
    try:
        text = node.get_text_iface()
        if text is not None:
            entry["text"] = text.get_text(0, text.get_character_count())
    except Exception:
        pass
    try:
        extents = node.get_extents(Atspi.CoordType.SCREEN)
        entry.update(x=extents.x, y=extents.y, width=extents.width, height=extents.height)
    except Exception:
        pass
    try:
        entry["states"] = states(node)
    except Exception:
        pass
    out.append(entry)
    try:
        count = node.get_child_count()
    except Exception:
        return
    for i in range(count):
        child = node.get_child_at_index(i)
        if child is not None:
            walk(child, depth + 1, role, out)


def main():
    wanted = int(sys.argv[1])
    desktop = Atspi.get_desktop(0)
    out = []
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            pid = app.get_process_id() if app is not None else -1
        except Exception:
            continue
        if pid == wanted:
            walk(app, 0, "", out)
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: GPL-3.0-or-later
"""Does one action of an accessible object of one application, found by its process id, its role
and its name, through the AT-SPI action interface, as a screen reader does.
usage: a11y_action.py PID ROLE NAME ACTION
Exits 0 when the action was done, 1 when no such object or action exists."""

import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def find(node, role, name):
    try:
        if node.get_role_name() == role and (node.get_name() or "") == name:
            return node
        count = node.get_child_count()
    except Exception:
        return None
    for i in range(count):
        child = node.get_child_at_index(i)
        found = find(child, role, name) if child is not None else None
        if found is not None:
            return found
    return None


def main():
    pid, role, name, action = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        try:
            if app is None or app.get_process_id() != pid:
                continue
        except Exception:
            continue
        node = find(app, role, name)
        if node is None:
            break
        actions = node.get_action_iface()
        for k in range(actions.get_n_actions() if actions else 0):
            if actions.get_action_name(k) == action:
                actions.do_action(k)
                return 0
    print(f"no {role} {name!r} with the action {action!r}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

# SPDX-License-Identifier: GPL-3.0-or-later
"""Reports each moment an application (found by its process id) shows an alert of a given name, as
AT-SPI tells screen readers: usage: alertwait.py PID NAME

Prints READY once it listens, then "shown MS" for every alert named NAME that becomes showing, MS
being the moment the event reached this process, in milliseconds of CLOCK_MONOTONIC (the clock of
Python's time.monotonic() in the benchmark). The moment is taken as the event is delivered, before
the source's role and name are asked for (two round trips to the application), so what it adds to
a click-to-alert time is one D-Bus delivery from the application through the bus to this process.
"""

import sys
import time

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402


def main():
    wanted, name = int(sys.argv[1]), sys.argv[2]

    def on_event(event):
        arrived = time.monotonic() * 1000
        if event.detail1 != 1:
            return
        try:
            if (event.source.get_process_id() != wanted or event.source.get_role() != Atspi.Role.ALERT
                    or event.source.get_name() != name):
                return
        except Exception:
            return
        print(f"shown {arrived:.3f}", flush=True)

    listener = Atspi.EventListener.new(on_event)
    listener.register("object:state-changed:showing")
    print("READY", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()

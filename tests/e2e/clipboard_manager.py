# SPDX-License-Identifier: GPL-3.0-or-later
"""A small X11 clipboard manager after the freedesktop convention, for the tests: it owns the
CLIPBOARD_MANAGER selection; asked to SAVE_TARGETS by the clipboard's owner, it reads the text from
that owner with MULTIPLE (as GNOME's settings daemon does), answers the owner, then owns CLIPBOARD
itself and serves the saved text. A text too large for one property comes in increments (INCR),
inside the MULTIPLE conversion as the convention allows; the manager serves it back in one.

Prints READY once it owns CLIPBOARD_MANAGER, then SAVED <bytes> <SHA-256> after each text it took.
It serves back only what fits one request (256 KiB).
usage: clipboard_manager.py (DISPLAY from the environment)"""

import hashlib
import sys

from Xlib import X, Xatom, display
from Xlib.protocol import event


def main():
    d = display.Display()
    atom = lambda name: d.intern_atom(name)  # noqa: E731
    manager, clipboard, save_targets = atom("CLIPBOARD_MANAGER"), atom("CLIPBOARD"), atom("SAVE_TARGETS")
    multiple, atom_pair, targets = atom("MULTIPLE"), atom("ATOM_PAIR"), atom("TARGETS")
    utf8, pairs_property, text_property = atom("UTF8_STRING"), atom("_SAVE_PAIRS"), atom("_SAVED_TEXT")
    incr = atom("INCR")
    window = d.screen().root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, event_mask=X.PropertyChangeMask)
    window.set_selection_owner(manager, X.CurrentTime)
    d.flush()
    if d.get_selection_owner(manager) != window:
        print("FAILED to own CLIPBOARD_MANAGER", flush=True)
        return 1
    print("READY", flush=True)
    saved = None
    pending = None  # the owner's SAVE_TARGETS request being answered
    pieces = None  # the text's pieces so far, while it comes in increments

    def notify(request, given):
        request.requestor.send_event(event.SelectionNotify(
            time=request.time, requestor=request.requestor, selection=request.selection,
            target=request.target, property=request.property if given else X.NONE))

    def value(prop):
        return prop.value if isinstance(prop.value, bytes) else bytes(prop.value)

    def done(text):
        nonlocal saved, pending
        notify(pending, text is not None)
        pending = None
        if text is not None:
            saved = text
            window.set_selection_owner(clipboard, X.CurrentTime)
            print(f"SAVED {len(saved)} {hashlib.sha256(saved).hexdigest()}", flush=True)

    while True:
        e = d.next_event()
        if e.type == X.SelectionRequest and e.selection == manager and e.target == save_targets:
            pending = e
            window.change_property(pairs_property, atom_pair, 32, [utf8, text_property])
            window.convert_selection(clipboard, multiple, pairs_property, e.time)
        elif e.type == X.SelectionNotify and e.target == multiple and pending is not None:
            pairs = window.get_full_property(pairs_property, X.AnyPropertyType)
            text = window.get_full_property(text_property, X.AnyPropertyType)
            if e.property == X.NONE or not pairs or pairs.value[1] == X.NONE or text is None:
                done(None)
            elif text.property_type == incr:
                pieces = []
                window.delete_property(text_property)  # asks for the first piece
            else:
                done(value(text))
        elif (e.type == X.PropertyNotify and e.window == window and e.atom == text_property
              and e.state == X.PropertyNewValue and pieces is not None):
            piece = window.get_full_property(text_property, X.AnyPropertyType)
            window.delete_property(text_property)
            if piece is None or not value(piece):
                done(b"".join(pieces))
                pieces = None
            else:
                pieces.append(value(piece))
        elif e.type == X.SelectionRequest and e.selection == clipboard and saved is not None:
            if e.target == targets:
                e.requestor.change_property(e.property, Xatom.ATOM, 32, [targets, utf8])
                notify(e, True)
            elif e.target == utf8 and len(saved) < 256 * 1024 - 64:
                e.requestor.change_property(e.property, utf8, 8, saved)
                notify(e, True)
            else:
                notify(e, False)
        elif e.type == X.SelectionRequest:
            notify(e, False)
        d.flush()


if __name__ == "__main__":
    sys.exit(main())

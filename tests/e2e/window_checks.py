# SPDX-License-Identifier: GPL-3.0-or-later
"""Checks of the window as a desktop shows it, shared by the tests of each desktop: the hidden title
bar on screen, the notice area in sight and the alert over the window. Each raises HarnessError
saying what it saw."""

from tarvolo_e2e import HarnessError, wait_until

NOTICE_START = "The current save location is"
DARK = 60  # no channel of the window's dark background, or of its shadows, reaches this
CORNER = 16  # the window's top corners may be rounded off: columns this close to a side are skipped


def _visible_rect(nodes, index):
    """The part of nodes[index] not clipped by its ancestors (depth-first order, with depths)."""
    node = nodes[index]
    left, top = node["x"], node["y"]
    right, bottom = left + node["width"], top + node["height"]
    depth = node["depth"]
    for ancestor in reversed(nodes[:index]):
        if ancestor["depth"] < depth:
            depth = ancestor["depth"]
            if ancestor["width"] <= 0 or ancestor["role"] == "application":
                continue
            left, top = max(left, ancestor["x"]), max(top, ancestor["y"])
            right = min(right, ancestor["x"] + ancestor["width"])
            bottom = min(bottom, ancestor["y"] + ancestor["height"])
    return left, top, right, bottom


def _whole(node):
    return node["x"], node["y"], node["x"] + node["width"], node["y"] + node["height"]


def notice_in_sight(app, window):
    """Raises unless the save-location notice (its two lines) and its "Change Save Folder" button lie
    wholly inside the window, window being (x, y, width, height) on screen, and inside every area
    that holds them (none of it scrolled or clipped away). Returns the two nodes."""
    nodes = app.accessible()
    wx, wy, ww, wh = window
    found = {}
    for i, n in enumerate(nodes):
        if n["role"] == "label" and n["name"].startswith(NOTICE_START):
            found["notice"] = i
        elif n["role"] == "push button" and n["name"] == "Change Save Folder":
            found["button"] = i
    if len(found) != 2:
        raise HarnessError(f"the notice area shows {sorted(found)}, expected its text and its button")
    for what, i in found.items():
        node = nodes[i]
        if node["name"].count("\n") != 1 and what == "notice":
            raise HarnessError(f"the notice reads {node['name']!r}, expected two lines")
        whole = _whole(node)
        seen = _visible_rect(nodes, i)
        inside = wx <= whole[0] and wy <= whole[1] and whole[2] <= wx + ww and whole[3] <= wy + wh
        if node["height"] <= 0 or seen != whole or not inside:
            raise HarnessError(f"the {what} is at {whole}, of it in sight {seen}, the window {window}")
    return nodes[found["notice"]], nodes[found["button"]]


def top_edge(session, app, name):
    """Checks the hidden title bar in a screenshot of the window (saved as name): the rows from the
    top edge down to the drop zone are dark apart from the window buttons, which are there, each with
    a light glyph; there is no light bar anywhere above the content. Returns the buttons' nodes."""
    x, y, width, height = app.geometry()
    nodes = app.accessible()
    buttons = [n for n in nodes if n["role"] == "push button" and n["name"] in ("Close", "Minimize", "Maximize")
               and n["width"] > 0]
    if not any(b["name"] == "Close" for b in buttons):
        raise HarnessError(f"the window shows no Close button: {[b['name'] for b in buttons]}")
    band = 48  # the window's empty top, where it is moved from
    shot = session.screenshot(name, (x, y, width, height))
    pixels = session.pixels(x, y, width, band)

    def in_button(px, py):
        return any(b["x"] <= x + px < b["x"] + b["width"] and b["y"] <= y + py < b["y"] + b["height"] for b in buttons)
    light = [(px, py, pixels[py * width + px]) for py in range(band) for px in range(CORNER, width - CORNER)
             if max(pixels[py * width + px]) >= DARK and not in_button(px, py)]
    if light:
        raise HarnessError(f"the window's top is not dark at {len(light)} points, first {light[:3]} ({shot})")
    for b in buttons:
        inside = [pixels[py * width + px] for py in range(max(0, b["y"] - y), min(band, b["y"] - y + b["height"]))
                  for px in range(b["x"] - x, b["x"] - x + b["width"])]
        if not inside or max(max(p) for p in inside) < 200:
            raise HarnessError(f"the {b['name']} button at {b['x'] - x}, {b['y'] - y} shows no glyph ({shot})")
    return buttons


def rounded_top_corners(session, app):
    """Raises unless both top corners of the window are rounded off: its corner pixels show what lies
    behind the window, while a little way in the window's dark background begins."""
    x, y, width, _ = app.geometry()
    pixels = session.pixels(x, y, width, CORNER)
    background = (30, 30, 30)
    row = 4  # above the window buttons, and already inside the rounding from CORNER - 2 in
    for name, corner, inside in (("left", pixels[0], pixels[row * width + CORNER - 2]),
                                 ("right", pixels[width - 1], pixels[row * width + width - CORNER + 1])):
        if corner == background or inside != background:
            raise HarnessError(f"the top {name} corner is not rounded: {corner} at the corner, {inside} inside")


def alert_centred(app, title, tolerance=2):
    """Raises unless the alert titled title lies wholly over the window, centred on it."""
    from tarvolo_e2e import spoken_title
    x, y, width, height = app.geometry()
    alert = wait_until(lambda: next((n for n in app.accessible() if n["role"] == "alert"
                                     and n["name"] == spoken_title(title) and n["width"] > 0), None),
                       10, f'the "{title}" alert', interval=0.2)
    ax, ay, aw, ah = alert["x"], alert["y"], alert["width"], alert["height"]
    inside = x <= ax and y <= ay and ax + aw <= x + width and ay + ah <= y + height
    off = (ax + aw / 2 - (x + width / 2), ay + ah / 2 - (y + height / 2))
    if not inside or max(abs(off[0]), abs(off[1])) > tolerance:
        raise HarnessError(f"the alert is at {ax}, {ay} ({aw} × {ah}), its centre {off} off the window's "
                           f"{x}, {y} ({width} × {height})")
    return alert

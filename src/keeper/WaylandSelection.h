// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>

#include <functional>

namespace keeper {

// Sets the Wayland selection through the compositor's data-control interface (sway, KWin), which a
// program with no window may use, and writes the text to each reader without ever blocking on one,
// until another program sets the selection. `taken` is told once whether the selection became this
// program's; not where the compositor offers no data control. The exit status.
int serveOnWayland(const QByteArray& text, const std::function<void(bool)>& taken);

} // namespace keeper

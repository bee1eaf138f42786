// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keeper/Selection.h"

#include <memory>

namespace keeper {

// The Wayland selection through the compositor's data-control interface (sway, KWin), which a
// program with no window may use; nothing when no compositor answers or it offers no data control.
// It writes the text to each reader without ever blocking on one.
// A compositor that does not answer within kDisplayAnswers is taken to be none.
std::unique_ptr<Selection> connectToWayland();

} // namespace keeper

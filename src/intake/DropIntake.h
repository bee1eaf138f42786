// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DropItem.h"

#include <QList>

namespace state {
class WindowState;
}

namespace intake {

// Takes one drop: each item offering a file URL is loaded, and on the main thread either appended
// to the window's droppedFiles or, when its extension is blocked, named in this drop's refusal
// report, which runs 0.4 seconds after the drop. Returns true at once.
bool handleDrop(state::WindowState& state, const QList<platform::DropItem>& providers);

} // namespace intake

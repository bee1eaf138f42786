// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "keeper/Selection.h"

#include <memory>

namespace keeper {

// The CLIPBOARD selection of the X11 display that DISPLAY names, or nothing when none answers. It
// serves the text as UTF-8 to every program that asks (large texts in increments, each at its
// reader's pace, none waiting for another). Where a clipboard manager runs, a text of a size it can
// be asked to keep is handed to it, and the selection is then the manager's.
//
// Under GNOME on Wayland this is also how the Wayland clipboard is set: mutter offers no data
// control, and it shares the clipboard of its X11 display (Xwayland) with Wayland programs.
// A display that does not answer within kDisplayAnswers is taken to be none.
std::unique_ptr<Selection> connectToX11();

} // namespace keeper

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace window {

// Gives the window's own widgets the roles screen readers expect: the content view is the window's
// frame (named by its accessible name, "Tarvolo"), the drop zone a button read with its caption and
// its description that is pressed to choose files, and the save location text (the label named
// "saveLocation") a label whose text can be read as text. Safe to call more than once.
void installWindowAccessibility();

} // namespace window

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

class QWidget;
namespace state {
class WindowState;
}

namespace platform {
class Desktop;
}

namespace window {

// The location notice's text: the save folder's name between straight double quotes, then on a
// second line how to change it.
QString saveLocationText(const state::WindowState& state);

// The "Change Save Folder" button's description for screen readers: where merged files go now, as a
// full path (the notice names the folder alone).
QString saveFolderDescription(const state::WindowState& state);

// Lets the user pick the save folder: one folder, no files, confirmed with "Select". A confirmed
// choice replaces saveFolder (a picker that reports no folder makes it absent again); cancelling
// changes nothing. Blocks until the picker closes. A new save folder is told to screen readers with
// the notice's first line.
void pickSaveFolder(state::WindowState& state, platform::Desktop& desktop, QWidget* parent);

} // namespace window

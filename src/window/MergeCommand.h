// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <optional>

namespace state {
class WindowState;
}

namespace platform {
class Desktop;
}

// What "Merge to Text File" does, and what follows from its outcome. Everything runs on the main
// thread. The desktop must outlive the state.
namespace window {

// Hands the listed files and the save folder to the merge engine. Its completion only posts the
// result step; no state is written here, and the list is never cleared by a merge. The window
// shows the busy cursor while the merge, and later the clipboard copy, block it.
void mergeFiles(state::WindowState& state, platform::Desktop& desktop);

// The result step. After a success: mergeComplete, the clipboard copy, the merge-complete alert, and
// scheduled for later the opening of the save folder (0.5 s) and the reset of mergeComplete (2.0 s).
// After a failure: the engine's message (or "Unknown failure.") in the error alert.
void showMergeResult(state::WindowState& state, platform::Desktop& desktop, bool success,
                     const std::optional<QString>& message);

// Puts the last merged file's text on the clipboard, as the file's own bytes. A file that is gone,
// unreadable or not valid UTF-8 leaves the clipboard as it was, silently.
void copyMergedToClipboard(platform::Desktop& desktop);

// Opens the save folder, or the Downloads folder while none is chosen, in the file browser. Does
// nothing when neither is known.
void openSaveFolder(const state::WindowState& state, platform::Desktop& desktop);

} // namespace window

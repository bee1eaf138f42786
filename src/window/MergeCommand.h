// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ClipboardKeeper.h"
#include "state/WindowState.h"

#include <QString>

#include <optional>

namespace platform {
class Desktop;
}

// What "Merge to Text File" does, and what follows from its outcome. Everything but the merge itself
// runs on the main thread. The desktop must outlive the state.
namespace window {

// Hands the listed files and the save folder to the merge engine, on a thread of its own, so that
// the window stays alive on a disk that stalls. Its completion only posts the result step. While
// the merge runs the window shows the busy cursor and its list and save folder are held
// (state.merging()); a second merge is not started. The list is never cleared by a merge.
void mergeFiles(state::WindowState& state, platform::Desktop& desktop);

// Stops the window's merge, if one runs, at its next read or write: its file goes, and its result
// is never shown. For a window that closes.
void stopMerge(const state::WindowState& state);

// Stops every running merge and waits for them to end, at most the given time: false when one is
// still stuck inside a system call. For the program's exit.
bool stopAllMerges(double seconds);

// The result step. After a success: mergeComplete, the clipboard copy, the merge-complete alert, and
// scheduled for later the opening of the save folder (0.5 s) and the reset of mergeComplete (2.0 s).
// After a failure: the engine's message (or "Unknown failure.") in the error alert.
// A keeper started beside the merge, if any, is handed to the clipboard copy.
void showMergeResult(state::WindowState& state, platform::Desktop& desktop, bool success,
                     const std::optional<QString>& message,
                     platform::ClipboardKeeper::Prepared* keeper = nullptr);

// Puts the last merged file's text on the clipboard, as the file's own bytes, once all of them are
// read. A file that is gone, unreadable, not valid UTF-8 or too large for the memory left leaves the
// clipboard as it was; the outcome says which.
state::WindowState::ClipboardCopy
copyMergedToClipboard(platform::Desktop& desktop, platform::ClipboardKeeper::Prepared* keeper = nullptr);

// Opens the save folder, or the Downloads folder while none is chosen, in the file browser. Does
// nothing when neither is known.
void openSaveFolder(const state::WindowState& state, platform::Desktop& desktop);

} // namespace window

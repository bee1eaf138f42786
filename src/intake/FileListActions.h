// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QUrl>

namespace state {
class WindowState;
}

namespace intake {

// The list rebuilt as three runs, each in its current order: the entries below destination that are
// not moved, the moved entries (offsets into files), then the remaining entries at destination and
// above. Offsets outside the list are ignored; destination is clamped to 0...files.size().
QList<QUrl> movedFiles(const QList<QUrl>& files, const QList<int>& offsets, int destination);

// Moves the entries at the given offsets of droppedFiles to the destination offset, both relative
// to the list as it stands, and writes the list back as one state change.
void moveFiles(state::WindowState& state, const QList<int>& offsets, int destination);

// Removes count entries of droppedFiles starting at position, as one state change. Does nothing
// when they are not all in the list.
void removeFilesAt(state::WindowState& state, qsizetype position, qsizetype count);

} // namespace intake

// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileListActions.h"

#include "state/WindowState.h"

#include <algorithm>
#include <vector>

namespace intake {

// Example: files [A, B, C, D, E], offsets [3, 0], destination 2 give [B, A, D, C, E]. Moved
// entries keep list order, not offsets order, and a repeated offset only sets its flag twice.
QList<QUrl> movedFiles(const QList<QUrl>& files, const QList<int>& offsets, int destination)
{
    const qsizetype count = files.size();
    const qsizetype d = std::clamp<qsizetype>(destination, 0, count);
    std::vector<bool> moving(static_cast<size_t>(count), false);
    for (int offset : offsets) {
        if (offset >= 0 && offset < count)
            moving[static_cast<size_t>(offset)] = true;
    }

    QList<QUrl> result;
    result.reserve(count);
    for (qsizetype i = 0; i < d; ++i) {
        if (!moving[static_cast<size_t>(i)])
            result.append(files.at(i));
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (moving[static_cast<size_t>(i)])
            result.append(files.at(i));
    }
    for (qsizetype i = d; i < count; ++i) {
        if (!moving[static_cast<size_t>(i)])
            result.append(files.at(i));
    }
    return result;
}

void moveFiles(state::WindowState& state, const QList<int>& offsets, int destination)
{
    state.setDroppedFiles(movedFiles(state.droppedFiles(), offsets, destination));
}

// A range reaching past the end changes nothing: with 5 files, position 3 and count 3 end at 6, so
// nothing is removed.
void removeFilesAt(state::WindowState& state, qsizetype position, qsizetype count)
{
    if (position < 0 || count <= 0 || position + count > state.droppedFiles().size())
        return;
    QList<QUrl> files = state.droppedFiles();
    files.remove(position, count);
    state.setDroppedFiles(std::move(files));
}

} // namespace intake

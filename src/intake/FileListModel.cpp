// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileListModel.h"

#include "intake/IconName.h"
#include "platform/Location.h"
#include "state/WindowState.h"

#include <algorithm>
#include <iterator>
#include <numeric>

namespace intake {

FileListModel::FileListModel(state::WindowState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_files(state.droppedFiles())
{
    connect(&m_state, &state::WindowState::appended, this, &FileListModel::takeAppend);
    connect(&m_state, &state::WindowState::removedAt, this, &FileListModel::takeRemoval);
    connect(&m_state, &state::WindowState::moved, this, &FileListModel::takeMove);
    connect(&m_state, &state::WindowState::replaced, this, &FileListModel::takeReplacement);
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_files.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const QUrl& location = m_files.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return platform::lastPathComponent(location);
    case Qt::ToolTipRole:
        // A link shows what it leads to: a harmless name may stand for any file.
        if (const std::optional<QString> target = platform::linkTarget(location))
            return platform::lastPathComponent(location) + QStringLiteral(", a link to ") + *target;
        return platform::lastPathComponent(location);
    case LocationRole:
        return location;
    case IconNameRole:
        return intake::iconName(platform::pathExtension(location));
    default:
        return {};
    }
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const
{
    // Rows can be dragged, never selected, edited or dropped onto: drops land between rows.
    if (!index.isValid())
        return Qt::ItemIsDropEnabled;
    return Qt::ItemIsEnabled | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}

bool FileListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destinationParent, int destinationChild)
{
    const int rows = rowCount();
    // The list is held while the window's merge runs.
    if (m_state.merging())
        return false;
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0 ||
        sourceRow + count > rows || destinationChild < 0 || destinationChild > rows)
        return false;
    // A move onto itself changes nothing, and is refused rather than written.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count)
        return false;
    QList<int> offsets(count);
    std::iota(offsets.begin(), offsets.end(), sourceRow);
    m_state.moveDroppedFiles(offsets, destinationChild);
    return true;
}

Qt::DropActions FileListModel::supportedDragActions() const
{
    return Qt::MoveAction;
}

Qt::DropActions FileListModel::supportedDropActions() const
{
    return Qt::MoveAction;
}

bool FileListModel::removeRows(int row, int count, const QModelIndex& parent)
{
    if (m_state.merging() || parent.isValid() || row < 0 || count <= 0 || row + count > rowCount())
        return false;
    m_state.removeDroppedFilesAt(row, count);
    return true;
}

void FileListModel::removeLocation(const QUrl& location)
{
    const qsizetype row = m_files.indexOf(location);
    if (row >= 0)
        removeRows(static_cast<int>(row), 1);
}

// Each accepted file of a drop is signalled as an inserted row, so that views keep their place and a
// large drop arriving one file at a time costs them little.
void FileListModel::takeAppend(qsizetype first, qsizetype count)
{
    beginInsertRows(QModelIndex(), static_cast<int>(first), static_cast<int>(first + count - 1));
    for (qsizetype i = first; i < first + count; ++i)
        m_files.append(m_state.droppedFiles().at(i));
    endInsertRows();
}

void FileListModel::takeRemoval(qsizetype position, qsizetype count)
{
    beginRemoveRows(QModelIndex(), static_cast<int>(position), static_cast<int>(position + count - 1));
    m_files.remove(position, count);
    endRemoveRows();
}

// One run of rows is signalled as moved rows, as Qt can tell it; a move of scattered rows, or one
// that changes nothing, as a reset.
void FileListModel::takeMove(const QList<int>& offsets, int destination)
{
    QList<int> rows;
    std::copy_if(offsets.begin(), offsets.end(), std::back_inserter(rows),
                 [this](int offset) { return offset >= 0 && offset < m_files.size(); });
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    const bool oneRun = !rows.isEmpty() && rows.last() - rows.first() + 1 == rows.size();
    if (!oneRun || !beginMoveRows(QModelIndex(), rows.first(), rows.last(), QModelIndex(), destination)) {
        takeReplacement();
        return;
    }
    m_files = m_state.droppedFiles();
    endMoveRows();
}

void FileListModel::takeReplacement()
{
    beginResetModel();
    m_files = m_state.droppedFiles();
    endResetModel();
}

} // namespace intake

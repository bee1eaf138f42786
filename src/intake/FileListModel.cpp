// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileListModel.h"

#include "intake/FileListActions.h"
#include "intake/IconName.h"
#include "platform/Location.h"
#include "state/WindowState.h"

#include <numeric>

namespace intake {

FileListModel::FileListModel(state::WindowState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_rows(static_cast<int>(state.droppedFiles().size()))
{
    connect(&m_state, &state::WindowState::appended, this, &FileListModel::takeAppend);
    connect(&m_state, &state::WindowState::changed, this, [this](state::WindowState::Field field) {
        if (field == state::WindowState::Field::DroppedFiles)
            takeChange();
    });
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid) ||
        index.row() >= m_state.droppedFiles().size())
        return {};
    const QUrl& location = m_state.droppedFiles().at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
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
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0 ||
        sourceRow + count > rows || destinationChild < 0 || destinationChild > rows)
        return false;
    // A move onto itself changes nothing, and beginMoveRows refuses it.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count)
        return false;
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild))
        return false;

    QList<int> offsets(count);
    std::iota(offsets.begin(), offsets.end(), sourceRow);
    m_signalled = true;
    intake::moveFiles(m_state, offsets, destinationChild);
    m_signalled = false;
    endMoveRows();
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
    if (parent.isValid() || row < 0 || count <= 0 || row + count > m_rows)
        return false;
    beginRemoveRows(QModelIndex(), row, row + count - 1);
    m_signalled = true;
    intake::removeFilesAt(m_state, row, count);
    m_signalled = false;
    m_rows -= count;
    endRemoveRows();
    return true;
}

void FileListModel::removeLocation(const QUrl& location)
{
    const qsizetype row = m_state.droppedFiles().indexOf(location);
    if (row >= 0 && row < m_rows)
        removeRows(static_cast<int>(row), 1);
}

// Entries appended behind the ones the views know (each accepted file of a drop) are signalled as
// inserted rows, so that views keep their place and a large drop arriving one file at a time costs
// them little.
void FileListModel::takeAppend(qsizetype first, qsizetype count)
{
    if (first != m_rows || count <= 0) {
        // Not behind the rows the views know: the change that follows resets the model.
        return;
    }
    beginInsertRows(QModelIndex(), m_rows, static_cast<int>(first + count - 1));
    m_rows = static_cast<int>(first + count);
    endInsertRows();
    m_signalled = true;
}

// Any write of droppedFiles not already signalled as rows is a reset.
void FileListModel::takeChange()
{
    if (m_signalled) {
        m_signalled = false;
        return;
    }
    beginResetModel();
    m_rows = static_cast<int>(m_state.droppedFiles().size());
    endResetModel();
}

} // namespace intake

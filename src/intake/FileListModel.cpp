#include "intake/FileListModel.h"

#include "intake/FileListActions.h"
#include "intake/IconName.h"
#include "platform/Location.h"
#include "window/WindowState.h"

#include <cstring>
#include <numeric>

namespace {

// Entries that went through the state unchanged still share their data; comparing that first keeps
// the check cheap for the long lists a large drop builds one entry at a time.
bool sameEntry(const QUrl& a, const QUrl& b)
{
    return const_cast<QUrl&>(a).data_ptr() == const_cast<QUrl&>(b).data_ptr() || a == b;
}

bool samePrefix(const QList<QUrl>& a, const QList<QUrl>& b, qsizetype length)
{
    // A QUrl is one pointer to its shared data: equal bytes mean the very same entries. This keeps
    // the test for "one entry appended" cheap while a large drop arrives.
    static_assert(sizeof(QUrl) == sizeof(void*));
    if (length == 0 || std::memcmp(static_cast<const void*>(a.constData()), static_cast<const void*>(b.constData()),
                                   static_cast<size_t>(length) * sizeof(QUrl)) == 0)
        return true;
    for (qsizetype i = 0; i < length; ++i) {
        if (!sameEntry(a.at(i), b.at(i)))
            return false;
    }
    return true;
}

// The single row whose removal turns before into after, or -1.
qsizetype removedRow(const QList<QUrl>& before, const QList<QUrl>& after)
{
    if (after.size() + 1 != before.size())
        return -1;
    qsizetype row = 0;
    while (row < after.size() && sameEntry(before.at(row), after.at(row)))
        ++row;
    for (qsizetype i = row; i < after.size(); ++i) {
        if (!sameEntry(before.at(i + 1), after.at(i)))
            return -1;
    }
    return row;
}

} // namespace

FileListModel::FileListModel(WindowState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
    , m_files(state.droppedFiles())
{
    connect(&m_state, &WindowState::changed, this, [this](WindowState::Field field) {
        if (field == WindowState::Field::DroppedFiles)
            takeChange();
    });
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

QHash<int, QByteArray> FileListModel::roleNames() const
{
    QHash<int, QByteArray> names = QAbstractListModel::roleNames();
    names.insert(LocationRole, "location");
    names.insert(IconNameRole, "iconName");
    return names;
}

bool FileListModel::moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                             const QModelIndex& destinationParent, int destinationChild)
{
    const int rows = rowCount();
    if (sourceParent.isValid() || destinationParent.isValid() || count <= 0 || sourceRow < 0
        || sourceRow + count > rows || destinationChild < 0 || destinationChild > rows)
        return false;
    // A move onto itself changes nothing, and beginMoveRows refuses it.
    if (destinationChild >= sourceRow && destinationChild <= sourceRow + count)
        return false;
    if (!beginMoveRows(QModelIndex(), sourceRow, sourceRow + count - 1, QModelIndex(), destinationChild))
        return false;

    QList<int> offsets(count);
    std::iota(offsets.begin(), offsets.end(), sourceRow);
    m_moving = true;
    intake::moveFiles(m_state, offsets, destinationChild);
    m_moving = false;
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

void FileListModel::removeLocation(const QUrl& location)
{
    intake::removeFile(m_state, location);
}

// Brings the rows up to date after a write of droppedFiles. An entry appended (each accepted file of
// a drop) or a single entry removed is signalled as such, so that views keep their place and a
// large drop arriving one file at a time costs each view little; any other change is a reset.
void FileListModel::takeChange()
{
    const QList<QUrl>& next = m_state.droppedFiles();
    if (m_moving) {
        m_files = next;
        return;
    }
    const qsizetype before = m_files.size();
    if (next.size() > before && samePrefix(m_files, next, before)) {
        beginInsertRows(QModelIndex(), static_cast<int>(before), static_cast<int>(next.size() - 1));
        m_files = next;
        endInsertRows();
        return;
    }
    if (const qsizetype row = removedRow(m_files, next); row >= 0) {
        beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
        m_files = next;
        endRemoveRows();
        return;
    }
    if (next.size() == before && samePrefix(m_files, next, before)) {
        m_files = next; // written back unchanged
        return;
    }
    beginResetModel();
    m_files = next;
    endResetModel();
}

#include "intake/FileListModel.h"

#include "intake/FileListActions.h"
#include "intake/IconName.h"
#include "platform/Location.h"
#include "state/WindowState.h"

#include <cstring>
#include <numeric>

namespace intake {

namespace {

// The identity of an entry: its shared data, which survives copies of the list unchanged.
const void* identity(const QUrl& location)
{
    return const_cast<QUrl&>(location).data_ptr();
}

} // namespace

FileListModel::FileListModel(state::WindowState& state, QObject* parent)
    : QAbstractListModel(parent)
    , m_state(state)
{
    remember();
    connect(&m_state, &state::WindowState::changed, this, [this](state::WindowState::Field field) {
        if (field == state::WindowState::Field::DroppedFiles)
            takeChange();
    });
}

int FileListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_entries.size());
}

QVariant FileListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)
        || index.row() >= m_state.droppedFiles().size())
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
    m_ownChange = true;
    intake::moveFiles(m_state, offsets, destinationChild);
    m_ownChange = false;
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
    const qsizetype row = m_state.droppedFiles().indexOf(location);
    if (row < 0 || row >= static_cast<qsizetype>(m_entries.size()))
        return;
    beginRemoveRows(QModelIndex(), static_cast<int>(row), static_cast<int>(row));
    m_ownChange = true;
    intake::removeFile(m_state, location);
    m_ownChange = false;
    endRemoveRows();
}

void FileListModel::remember()
{
    const QList<QUrl>& files = m_state.droppedFiles();
    m_entries.resize(static_cast<size_t>(files.size()));
    for (qsizetype i = 0; i < files.size(); ++i)
        m_entries[static_cast<size_t>(i)] = identity(files.at(i));
    m_storage = files.constData();
}

// Brings the rows up to date after a write of droppedFiles. Entries appended behind the ones the
// views know (each accepted file of a drop) are signalled as inserted rows, so that views keep
// their place and a large drop arriving one file at a time costs them little; the list's own
// moves and removals signal themselves; any other change is a reset.
void FileListModel::takeChange()
{
    if (m_ownChange) {
        remember();
        return;
    }
    const QList<QUrl>& files = m_state.droppedFiles();
    const size_t known = m_entries.size();
    // Still the very storage the views were told about: only appends in place can have changed it,
    // as any other write stores a list built while this one was still held. Otherwise compare the
    // known part with the remembered identities; a QUrl is exactly the pointer to its shared data,
    // so that is one sweep over memory.
    static_assert(sizeof(QUrl) == sizeof(const void*));
    const bool keepsKnownEntries = static_cast<size_t>(files.size()) >= known
        && (known == 0 || files.constData() == m_storage
            || std::memcmp(static_cast<const void*>(files.constData()), m_entries.data(),
                           known * sizeof(const void*)) == 0);

    if (!keepsKnownEntries) {
        beginResetModel();
        remember();
        endResetModel();
        return;
    }
    if (static_cast<size_t>(files.size()) == known) {
        m_storage = files.constData(); // written back unchanged
        return;
    }
    beginInsertRows(QModelIndex(), static_cast<int>(known), static_cast<int>(files.size() - 1));
    for (qsizetype i = static_cast<qsizetype>(known); i < files.size(); ++i)
        m_entries.push_back(identity(files.at(i)));
    m_storage = files.constData();
    endInsertRows();
}

} // namespace intake

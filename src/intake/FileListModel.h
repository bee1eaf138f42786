#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUrl>

#include <vector>

namespace state {
class WindowState;
}

namespace intake {

// Presents the window state's droppedFiles, one row per entry in list order, read from the state
// itself: the model keeps no copy of the list.
class FileListModel final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileListModel)

public:
    enum Role {
        LocationRole = Qt::UserRole + 1, // QUrl: the entry's file location
        IconNameRole, // QString: the language icon's asset name
    };

    explicit FileListModel(state::WindowState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QHash<int, QByteArray> roleNames() const override;

    // Moves count rows starting at sourceRow to destinationChild (an offset into the list before
    // the move), as one state change. Refuses invalid and no-op moves.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // Removes the first entry equal to location (the remove button of a row).
    void removeLocation(const QUrl& location);

private:
    void takeChange();
    void remember();

    state::WindowState& m_state;
    // Which entries the views were last told about, by the identity of each entry's shared data.
    // Only compared, never dereferenced, and holding no reference: the state's list stays unshared,
    // so that appending to it does not copy it.
    std::vector<const void*> m_entries;
    const QUrl* m_storage = nullptr; // where the state kept that list

    bool m_ownChange = false;
};

} // namespace intake

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QUrl>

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
        IconNameRole,                    // QString: the language icon's asset name
    };

    explicit FileListModel(state::WindowState& state, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Moves count rows starting at sourceRow to destinationChild (an offset into the list before
    // the move), as one state change. Refuses invalid and no-op moves.
    bool moveRows(const QModelIndex& sourceParent, int sourceRow, int count,
                  const QModelIndex& destinationParent, int destinationChild) override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;

    // Removes count rows starting at row, as one state change (the list's Delete key).
    bool removeRows(int row, int count, const QModelIndex& parent = QModelIndex()) override;

    // Removes the first entry equal to location (the remove button of a row).
    void removeLocation(const QUrl& location);

private:
    void takeAppend(qsizetype first, qsizetype count);
    void takeChange();

    state::WindowState& m_state;
    // How many rows the views were last told about.
    int m_rows = 0;
    // Set while a write of droppedFiles is already signalled as rows (the list's own moves and
    // removals, and announced appends), so that its changed() does not reset the model.
    bool m_signalled = false;
};

} // namespace intake

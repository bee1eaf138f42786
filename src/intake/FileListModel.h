// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QAbstractListModel>
#include <QList>
#include <QUrl>

namespace state {
class WindowState;
}

namespace intake {

// Presents the window state's droppedFiles, one row per entry in list order. It follows each kind of
// write of the list (WindowState's appended, removedAt, moved and replaced) with the matching row
// signals, and answers from the entries the views were last told about: a view may still ask for
// the old rows while they are being taken out or moved.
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
    void takeRemoval(qsizetype position, qsizetype count);
    void takeMove(const QList<int>& offsets, int destination);
    void takeReplacement();

    state::WindowState& m_state;
    // The entries the views were last told about, shared with the state's list until either side
    // changes. Appends add to it in place, so that a large drop arriving one file at a time does
    // not copy the whole list for every file.
    QList<QUrl> m_files;
};

} // namespace intake

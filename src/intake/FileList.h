// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QListView>
#include <QPersistentModelIndex>
#include <QStringList>
#include <QTimer>

namespace state {
class WindowState;
}

namespace intake {

class FileListDelegate;
class FileListModel;

// The list of dropped files, in merge order: one painted row per entry of the window state's
// droppedFiles. Rows are reordered by dragging them and taken out with their remove button; there
// is no selection and no context menu, and files dragged in from outside are not taken here (only
// the drop zone takes them).
//
// From the keyboard (Tab reaches the list; a click does not focus it): Up, Down, Home, End, Page Up
// and Page Down move the focus row, the view's current index, which is outlined, never selected;
// Delete and Backspace remove it; Alt+Up and Alt+Down move it one place through moveRows, as a drag
// does. The focus row is kept in view. Screen readers see each row as an item with its position
// and folder, a "Remove" button and actions to move it (FileListAccessibility).
class FileList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileList)

public:
    static constexpr int kHeight = 180;

    explicit FileList(state::WindowState& state, QWidget* parent = nullptr);

    // The offset, into the list as it stands, at which rows dropped at pos (viewport coordinates)
    // land: before the row under pos when in its upper half, after it when in its lower half, and
    // at the end below the last row.
    int destinationAt(const QPoint& pos) const;

    // Moves the entry at row one place up (-1) or down (+1), keeping it the focus row; false when
    // it is already at that end of the list.
    bool moveRowBy(int row, int step);

    // Whether the focus ring and the focus row's outline are drawn: the list has the focus, and it
    // came from the keyboard.
    bool showsFocus() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

private:
    // What screen readers are told of added files, of the focus row and of a removed one.
    void rowsArrived(int first, int last);
    void announceAdded();
    void sayFocusRow();
    void removeFocusRow(const QModelIndex& current);

    bool isOwnRowDrag(const QDropEvent* event) const;
    void setDropIndicator(int destination);
    QPixmap rowPixmap(const QModelIndex& index) const;

    FileListModel* m_model = nullptr;
    FileListDelegate* m_delegate = nullptr;
    QPersistentModelIndex m_pressedRow;
    QPoint m_pressPosition;
    QPersistentModelIndex m_draggedRow;
    int m_dropIndicator = -1;
    // Files added since the last notice: a drop's files arrive one by one and are told at once.
    QTimer m_addedNotice;
    QStringList m_addedNames;
    int m_addedCount = 0;
    bool m_removingFocusRow = false;
};

} // namespace intake

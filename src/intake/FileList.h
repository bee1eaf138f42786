#pragma once

#include <QListView>
#include <QPersistentModelIndex>

class FileListDelegate;
class FileListModel;
class WindowState;

// The list of dropped files, in merge order: one painted row per entry of the window state's
// droppedFiles. Rows are reordered by dragging them and taken out with their remove button; there
// is no selection, no delete key and no context menu, and files dragged in from outside are not
// taken here (only the drop zone takes them).
class FileList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileList)

public:
    static constexpr int kHeight = 180;

    explicit FileList(WindowState& state, QWidget* parent = nullptr);

    // The offset, into the list as it stands, at which rows dropped at pos (viewport coordinates)
    // land: before the row under pos when in its upper half, after it when in its lower half, and
    // at the end below the last row.
    int destinationAt(const QPoint& pos) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    bool isOwnRowDrag(const QDropEvent* event) const;
    void setDropIndicator(int destination);
    QPixmap rowPixmap(const QModelIndex& index) const;

    FileListModel* m_model = nullptr;
    FileListDelegate* m_delegate = nullptr;
    QPersistentModelIndex m_pressedRow;
    QPoint m_pressPosition;
    QPersistentModelIndex m_draggedRow;
    int m_dropIndicator = -1;
};

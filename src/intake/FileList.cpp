#include "intake/FileList.h"

#include "intake/FileListDelegate.h"
#include "intake/FileListModel.h"
#include "style/Theme.h"

#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {

// Marks the list's own row drags; the row itself travels as a persistent index, never as data.
const QString kRowMimeType = QStringLiteral("application/x-tarvolo-file-row");

} // namespace

FileList::FileList(WindowState& state, QWidget* parent)
    : QListView(parent)
    , m_model(new FileListModel(state, this))
    , m_delegate(new FileListDelegate(this))
{
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFixedHeight(kHeight);

    // The plain list: no frame, no background of its own, the window's colour shows through.
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    // Names in the body text style; a slim scroll indicator on the dark background, as in the
    // window's notice area.
    setFont(theme::font(theme::TextStyle::Body));
    verticalScrollBar()->setStyleSheet(theme::slimScrollBarStyle());

    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);

    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);

    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false); // the list draws its own between rows
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
}

int FileList::destinationAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return pos.y() < 0 ? 0 : m_model->rowCount();
    const QRect rect = visualRect(index);
    return pos.y() < rect.center().y() ? index.row() : index.row() + 1;
}

void FileList::mousePressEvent(QMouseEvent* event)
{
    m_pressedRow = QPersistentModelIndex();
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton || m_delegate->isPressingRemove())
        return;
    const QPoint pos = event->position().toPoint();
    m_pressedRow = indexAt(pos);
    m_pressPosition = pos;
}

void FileList::mouseMoveEvent(QMouseEvent* event)
{
    if (m_pressedRow.isValid() && (event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressPosition).manhattanLength() >= QApplication::startDragDistance()) {
        m_draggedRow = m_pressedRow;
        m_pressedRow = QPersistentModelIndex();
        startDrag(Qt::MoveAction);
        m_draggedRow = QPersistentModelIndex();
        return;
    }
    QListView::mouseMoveEvent(event);
}

void FileList::mouseReleaseEvent(QMouseEvent* event)
{
    m_pressedRow = QPersistentModelIndex();
    QListView::mouseReleaseEvent(event);
    if (m_delegate->isPressingRemove()) {
        m_delegate->cancelPress();
        viewport()->update();
    }
}

void FileList::startDrag(Qt::DropActions)
{
    if (!m_draggedRow.isValid())
        return;
    auto* mime = new QMimeData;
    mime->setData(kRowMimeType, QByteArray());
    auto* drag = new QDrag(this);
    drag->setMimeData(mime);
    const QPixmap pixmap = rowPixmap(m_draggedRow);
    drag->setPixmap(pixmap);
    const QPoint grip = m_pressPosition - visualRect(m_draggedRow).topLeft();
    drag->setHotSpot(QPoint(qBound(0, grip.x(), pixmap.width() - 1), qBound(0, grip.y(), pixmap.height() - 1)));
    drag->exec(Qt::MoveAction, Qt::MoveAction);
    setDropIndicator(-1);
}

QPixmap FileList::rowPixmap(const QModelIndex& index) const
{
    const QRect rect = visualRect(index);
    const qreal ratio = devicePixelRatioF();
    QPixmap pixmap(rect.size() * ratio);
    pixmap.setDevicePixelRatio(ratio);
    // A lifted copy of the row, a shade lighter than the window; opaque, so it looks the same
    // with or without a compositor.
    pixmap.fill(theme::windowBackground().lighter(190));
    QPainter painter(&pixmap);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    option.rect = QRect(QPoint(0, 0), rect.size());
    m_delegate->paint(&painter, option, index);
    return pixmap;
}

bool FileList::isOwnRowDrag(const QDropEvent* event) const
{
    return event->source() == this && event->mimeData()->hasFormat(kRowMimeType) && m_draggedRow.isValid();
}

void FileList::setDropIndicator(int destination)
{
    if (m_dropIndicator == destination)
        return;
    m_dropIndicator = destination;
    viewport()->update();
}

void FileList::dragEnterEvent(QDragEnterEvent* event)
{
    if (!isOwnRowDrag(event)) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FileList::dragMoveEvent(QDragMoveEvent* event)
{
    if (!isOwnRowDrag(event)) {
        event->ignore();
        return;
    }
    const QPoint pos = event->position().toPoint();
    setDropIndicator(destinationAt(pos));
    const int margin = autoScrollMargin();
    if (pos.y() < margin || pos.y() > viewport()->height() - margin)
        startAutoScroll();
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FileList::dragLeaveEvent(QDragLeaveEvent* event)
{
    stopAutoScroll();
    setDropIndicator(-1);
    event->accept();
}

void FileList::dropEvent(QDropEvent* event)
{
    stopAutoScroll();
    setDropIndicator(-1);
    if (!isOwnRowDrag(event)) {
        event->ignore();
        return;
    }
    m_model->moveRows(QModelIndex(), m_draggedRow.row(), 1, QModelIndex(), destinationAt(event->position().toPoint()));
    // The rows are already in place: the drag must not remove anything afterwards.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FileList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    if (m_dropIndicator < 0)
        return;
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const int y = m_dropIndicator < rows ? visualRect(m_model->index(m_dropIndicator)).top()
                                          : visualRect(m_model->index(rows - 1)).bottom() + 1;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme::blue(), 2));
    painter.drawLine(QPointF(0, qMax(1, y)), QPointF(viewport()->width(), qMax(1, y)));
}

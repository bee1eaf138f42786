// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileList.h"

#include "intake/FileListAccessibility.h"
#include "intake/FileListDelegate.h"
#include "intake/FileListModel.h"
#include "style/Theme.h"

#include <QAccessible>
#include <QApplication>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

#include <utility>

namespace intake {

namespace {

// Marks the list's own row drags; the row itself travels as a persistent index, never as data.
const QString kRowMimeType = QStringLiteral("application/x-tarvolo-file-row");

// How long after the last file of an addition its notice waits for more of the same drop or paste.
constexpr int kAddedNoticeDelayMs = 300;
// How many names an addition's notice reads out.
constexpr int kAddedNamesRead = 3;

} // namespace

FileList::FileList(state::WindowState& state, QWidget* parent)
    : QListView(parent)
    , m_model(new FileListModel(state, this))
    , m_delegate(new FileListDelegate(this))
{
    intake::installFileListAccessibility();
    setModel(m_model);
    setItemDelegate(m_delegate);
    setFixedHeight(kHeight);

    // The plain list: no frame, no background of its own, the window's colour shows through.
    setFrameShape(QFrame::NoFrame);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);

    // Names in the body text style; a slim scroll indicator on the dark background, as in the
    // window's notice area.
    setFont(style::font(style::TextStyle::Body));
    verticalScrollBar()->setStyleSheet(style::slimScrollBarStyle());

    setUniformItemSizes(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTextElideMode(Qt::ElideRight);

    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::TabFocus);
    setContextMenuPolicy(Qt::NoContextMenu);

    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false); // the list draws its own between rows
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);

    m_addedNotice.setSingleShot(true);
    m_addedNotice.setInterval(kAddedNoticeDelayMs);
    connect(&m_addedNotice, &QTimer::timeout, this, &FileList::announceAdded);
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsArrived(first, last); });
}

void FileList::rowsArrived(int first, int last)
{
    for (int row = first; row <= last && m_addedNames.size() < kAddedNamesRead; ++row)
        m_addedNames.append(m_model->index(row).data(Qt::DisplayRole).toString());
    m_addedCount += last - first + 1;
    m_addedNotice.start();
}

void FileList::announceAdded()
{
    const int added = m_addedCount;
    const QStringList names = std::exchange(m_addedNames, {});
    m_addedCount = 0;
    if (added > 0)
        announce(*this, additionNotice(names, added, m_model->rowCount()));
}

// Tells screen readers which row has the focus: the list's own focus event names only the list.
void FileList::sayFocusRow()
{
    if (!QAccessible::isActive() || !hasFocus() || !currentIndex().isValid())
        return;
    QAccessibleEvent focus(this, QAccessible::Focus);
    focus.setChild(currentIndex().row());
    QAccessible::updateAccessibility(&focus);
}

void FileList::removeFocusRow(const QModelIndex& current)
{
    const int row = current.row();
    const QString name = current.data(Qt::DisplayRole).toString();
    const int rows = m_model->rowCount() - 1;
    // The removed file is told first, then the row that takes its place (or the new last row) as
    // the focus row, or that nothing is left. While the row goes, the view's own notice of its
    // passing focus row stays unsaid: it would name the list in between.
    announce(*this, rows > 0 ? QStringLiteral("%1 removed.").arg(name)
                             : QStringLiteral("%1 removed. The list is empty.").arg(name));
    m_removingFocusRow = true;
    m_model->removeRow(row);
    if (rows > 0) {
        setCurrentIndex(m_model->index(qMin(row, rows - 1)));
        scrollTo(currentIndex());
    }
    m_removingFocusRow = false;
    sayFocusRow();
}

void FileList::currentChanged(const QModelIndex& current, const QModelIndex& previous)
{
    if (m_removingFocusRow)
        QAbstractItemView::currentChanged(current, previous);
    else
        QListView::currentChanged(current, previous);
}

int FileList::destinationAt(const QPoint& pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return pos.y() < 0 ? 0 : m_model->rowCount();
    const QRect rect = visualRect(index);
    return pos.y() < rect.center().y() ? index.row() : index.row() + 1;
}

bool FileList::showsFocus() const
{
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

bool FileList::moveRowBy(int row, int step)
{
    const int rows = m_model->rowCount();
    if (row < 0 || row >= rows || (step != -1 && step != 1) || row + step < 0 || row + step >= rows)
        return false;
    // moveRows takes the destination as an offset into the list before the move.
    if (!m_model->moveRows(QModelIndex(), row, 1, QModelIndex(), step < 0 ? row - 1 : row + 2))
        return false;
    const QModelIndex moved = m_model->index(row + step);
    setCurrentIndex(moved);
    scrollTo(moved);
    if (QAccessible::isActive() && hasFocus()) {
        // The focus row's position changed although the row itself did not.
        QAccessibleEvent focus(this, QAccessible::Focus);
        focus.setChild(moved.row());
        QAccessible::updateAccessibility(&focus);
    }
    return true;
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    // Only the focus row of a list focused from the keyboard is acted on, never a row just clicked.
    const QModelIndex current = hasFocus() ? currentIndex() : QModelIndex();
    switch (event->key()) {
    case Qt::Key_Delete:
    case Qt::Key_Backspace:
        if (modifiers != Qt::NoModifier)
            break;
        event->accept();
        if (current.isValid())
            removeFocusRow(current);
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (modifiers != Qt::AltModifier)
            break;
        event->accept();
        if (current.isValid() && !moveRowBy(current.row(), event->key() == Qt::Key_Up ? -1 : 1)) {
            const QString name = current.data(Qt::DisplayRole).toString();
            announce(*this, event->key() == Qt::Key_Up ? QStringLiteral("%1 is already first.").arg(name)
                                                       : QStringLiteral("%1 is already last.").arg(name));
        }
        return;
    default:
        break;
    }
    QListView::keyPressEvent(event);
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
    // The list starts its own row drags: Qt's internal move acts on the selection, and there is none.
    if (m_pressedRow.isValid() && (event->buttons() & Qt::LeftButton) &&
        (event->position().toPoint() - m_pressPosition).manhattanLength() >=
            QApplication::startDragDistance()) {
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
    drag->setHotSpot(
        QPoint(qBound(0, grip.x(), pixmap.width() - 1), qBound(0, grip.y(), pixmap.height() - 1)));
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
    pixmap.fill(style::windowBackground().lighter(190));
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
    m_model->moveRows(QModelIndex(), m_draggedRow.row(), 1, QModelIndex(),
                      destinationAt(event->position().toPoint()));
    // The rows are already in place: the drag must not remove anything afterwards.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void FileList::paintEvent(QPaintEvent* event)
{
    QListView::paintEvent(event);
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing);
    if (showsFocus()) {
        // The ring along the list's edge, inside it, rounded like the window's other controls.
        const qreal inset = style::kFocusRingWidth / 2;
        painter.setPen(QPen(style::focusRing(), style::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(inset, inset, -inset, -inset), 6, 6);
    }
    if (m_dropIndicator < 0)
        return;
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    const int y = m_dropIndicator < rows ? visualRect(m_model->index(m_dropIndicator)).top()
                                         : visualRect(m_model->index(rows - 1)).bottom() + 1;
    painter.setPen(QPen(style::blue(), 2));
    painter.drawLine(QPointF(0, qMax(1, y)), QPointF(viewport()->width(), qMax(1, y)));
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListView::focusInEvent(event);
    // Arriving from the keyboard with no focus row yet, the first row is the focus row.
    if (!currentIndex().isValid() && m_model->rowCount() > 0 && event->reason() != Qt::MouseFocusReason)
        setCurrentIndex(m_model->index(0));
    viewport()->update();
    // The list's own focus event follows this one: the row is told after it.
    QMetaObject::invokeMethod(this, &FileList::sayFocusRow, Qt::QueuedConnection);
}

void FileList::focusOutEvent(QFocusEvent* event)
{
    QListView::focusOutEvent(event);
    viewport()->update();
}

} // namespace intake

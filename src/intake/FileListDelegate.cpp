// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/FileListDelegate.h"

#include "intake/FileListModel.h"
#include "style/Theme.h"

#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QSvgRenderer>

#include <algorithm>

namespace intake {

namespace {

// rowGeometry and sizeHint share these constants, so the minimum width always fits the layout that
// is painted.
constexpr int kSpacing = 10;
constexpr int kVerticalPadding = 4;
constexpr int kIconSize = 24;
constexpr int kMinimumFlexibleSpace = 4;

// Both symbols take the size of a body-text line, as system symbols at the body font do.
int symbolSize(const QFontMetrics& metrics)
{
    // Never smaller than 12 px, even for a tiny font.
    return qMax(12, metrics.height());
}

void paintHandle(QPainter& painter, const QRect& box)
{
    const qreal width = box.width() * 0.8;
    const qreal left = box.center().x() + 0.5 - width / 2;
    const qreal stroke = qMax<qreal>(1.5, box.height() / 10.0);
    const qreal gap = box.height() * 0.25;
    const qreal middle = box.top() + box.height() / 2.0;
    QPen pen(style::gray(), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    for (int i = -1; i <= 1; ++i)
        painter.drawLine(QPointF(left, middle + i * gap), QPointF(left + width, middle + i * gap));
}

// A red disc, darker while pressed, with a white cross whose arms reach 18% of the disc's width
// from its centre.
void paintRemoveButton(QPainter& painter, const QRect& box, bool pressed)
{
    const QRectF circle = QRectF(box).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(Qt::NoPen);
    painter.setBrush(pressed ? style::red().darker(130) : style::red());
    painter.drawEllipse(circle);
    const qreal arm = circle.width() * 0.18;
    const QPointF c = circle.center();
    QPen pen(Qt::white, qMax<qreal>(1.5, circle.width() / 9.0), Qt::SolidLine, Qt::RoundCap);
    painter.setPen(pen);
    painter.drawLine(c + QPointF(-arm, -arm), c + QPointF(arm, arm));
    painter.drawLine(c + QPointF(-arm, arm), c + QPointF(arm, -arm));
}

} // namespace

FileListDelegate::FileListDelegate(QObject* parent)
    : QStyledItemDelegate(parent)
{
}

// Example: row (0, 0, 300×32) with 16 px text. The handle is (0, 8, 16×16) and the icon (26, 4,
// 24×24). The remove button is at x 284, and the name spans x 60 for 200 px. The accessible remove
// button uses this same geometry.
FileListDelegate::RowGeometry FileListDelegate::rowGeometry(const QRect& rowRect, const QFont& font)
{
    const QFontMetrics metrics(font);
    const int symbol = symbolSize(metrics);
    const int centreY = rowRect.top() + rowRect.height() / 2;
    auto centred = [centreY](int left, int width, int height) {
        return QRect(left, centreY - height / 2, width, height);
    };

    RowGeometry g;
    g.handle = centred(rowRect.left(), symbol, symbol);
    g.icon = centred(g.handle.right() + 1 + kSpacing, kIconSize, kIconSize);
    g.removeButton = centred(rowRect.right() + 1 - symbol, symbol, symbol);
    const int nameLeft = g.icon.right() + 1 + kSpacing;
    const int nameRight = g.removeButton.left() - kSpacing - kMinimumFlexibleSpace - kSpacing;
    g.name = centred(nameLeft, qMax(0, nameRight - nameLeft), metrics.height());
    return g;
}

// With 16 px text, the height is 4 + 24 + 4 = 32 and the width is 100, the least that still keeps
// kMinimumFlexibleSpace.
QSize FileListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    const QFontMetrics metrics(option.font);
    const int symbol = symbolSize(metrics);
    const int content = std::max({kIconSize, symbol, metrics.height()});
    const int minimumWidth =
        symbol + kSpacing + kIconSize + kSpacing + kSpacing + kMinimumFlexibleSpace + kSpacing + symbol;
    return {minimumWidth, kVerticalPadding + content + kVerticalPadding};
}

// Keyed by name and pixel ratio, so screens at different scales get their own pixmap. A failed
// load is cached as a null pixmap, which paint then skips, and it is not tried again.
QPixmap FileListDelegate::iconPixmap(const QString& name, qreal devicePixelRatio) const
{
    const QString key = name + u'@' + QString::number(devicePixelRatio);
    if (auto cached = m_icons.constFind(key); cached != m_icons.constEnd())
        return *cached;

    QPixmap pixmap;
    const QString file = QStringLiteral(":/icons/") + name + QStringLiteral(".svg");
    QSvgRenderer renderer;
    if (QFile::exists(file) && renderer.load(file) && renderer.isValid()) {
        // Rounded up: at ratio 1.5 the square is 36 device pixels.
        const int side = qCeil(kIconSize * devicePixelRatio);
        pixmap = QPixmap(side, side);
        pixmap.fill(Qt::transparent);
        // Scaled to fit: the whole picture, its aspect ratio kept, centred in the square.
        QSizeF size = renderer.defaultSize();
        // An SVG with no default size fills the whole square.
        if (size.isEmpty())
            size = QSizeF(side, side);
        size.scale(side, side, Qt::KeepAspectRatio);
        const QRectF target((side - size.width()) / 2, (side - size.height()) / 2, size.width(),
                            size.height());
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter, target);
        painter.end();
        pixmap.setDevicePixelRatio(devicePixelRatio);
    }
    m_icons.insert(key, pixmap);
    return pixmap;
}

void FileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const RowGeometry g = rowGeometry(option.rect, option.font);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);

    paintHandle(*painter, g.handle);

    const QPixmap icon = iconPixmap(index.data(FileListModel::IconNameRole).toString(),
                                    painter->device()->devicePixelRatioF());
    if (!icon.isNull())
        painter->drawPixmap(g.icon.topLeft(), icon);

    const QString name = index.data(Qt::DisplayRole).toString();
    // Elided to the name's room, and then drawn unclipped: the line box is a whole number of pixels
    // tall and a descender may reach a fraction beyond it.
    const QFontMetricsF metrics(option.font);
    painter->setFont(option.font);
    painter->setPen(style::white());
    painter->drawText(g.name, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextDontClip,
                      metrics.elidedText(name, Qt::ElideRight, g.name.width()));

    // Only the row recorded by the last press on its button is drawn pressed.
    paintRemoveButton(*painter, g.removeButton, m_pressedRemove.isValid() && m_pressedRemove == index);

    // The focus row of a list focused from the keyboard: a faint outline, not a selection.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_KeyboardFocusChange)) {
        painter->setPen(QPen(style::withOpacity(style::focusRing(), 0.55), 1));
        painter->setBrush(Qt::NoBrush);
        painter->drawRoundedRect(QRectF(option.rect).adjusted(2.5, 0.5, -2.5, -0.5), 5, 5);
    }
    painter->restore();
}

// Returning true consumes the event so the view does not also act on it. Events other than
// left-button presses, releases and double-clicks pass through.
bool FileListDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                   const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonRelease &&
        type != QEvent::MouseButtonDblClick)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton)
        return false;
    // The button's hit area reaches the row's full height, so a click just above or below the
    // symbol still counts.
    QRect hitArea = rowGeometry(option.rect, option.font).removeButton;
    hitArea.setTop(option.rect.top());
    hitArea.setBottom(option.rect.bottom());
    const bool onButton = hitArea.contains(mouse->position().toPoint());

    // A double-click arms the button like a press, so a quick second click still removes.
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        if (!onButton)
            return false;
        m_pressedRemove = index;
        return true;
    }

    // Release: the button acts when pressed and released on the same row's button.
    const bool wasPressed = m_pressedRemove.isValid() && m_pressedRemove == index;
    // Cleared on every release, so a press that ends off the button arms nothing. Such a release
    // is still consumed when this row had been pressed.
    m_pressedRemove = QPersistentModelIndex();
    if (!wasPressed || !onButton)
        return wasPressed;
    // The file is removed by location, through the model.
    if (auto* files = qobject_cast<FileListModel*>(model))
        files->removeLocation(index.data(FileListModel::LocationRole).toUrl());
    return true;
}

} // namespace intake

// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/RoundedDropZone.h"

#include "intake/DropIntake.h"
#include "platform/DropItem.h"
#include "state/WindowState.h"
#include "style/Theme.h"
#include "window/ContinuousCorners.h"

#include <QDragEnterEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QSvgRenderer>

namespace window {

namespace {

// The artwork scaled to fit its frame, aspect ratio kept and the whole picture visible.
QRectF fitted(const QSvgRenderer& artwork, const QRectF& frame)
{
    const QSizeF natural = artwork.viewBoxF().size();
    if (natural.isEmpty())
        return frame;
    QRectF target(QPointF(), natural.scaled(frame.size(), Qt::KeepAspectRatio));
    target.moveCenter(frame.center());
    return target;
}

// The picture at full strength, drawn once into an image so that the opacity applies to the picture
// as a whole; painted shape by shape, its overlapping parts would show through each other.
QImage renderedArtwork(QSvgRenderer& artwork, const QSizeF& size, qreal devicePixelRatio)
{
    const QSize pixels = (size * devicePixelRatio).toSize();
    if (!artwork.isValid() || pixels.isEmpty())
        return {};
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(devicePixelRatio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    artwork.render(&painter, QRectF(QPointF(), size));
    return image;
}

bool carriesFiles(const QMimeData* mime)
{
    return mime && mime->hasUrls();
}

} // namespace

void RoundedDropZone::paintArtwork(QPainter& painter, const QRectF& frame)
{
    // A missing or broken picture draws nothing.
    if (!m_artwork->isValid())
        return;
    const QRectF target = fitted(*m_artwork, frame);
    const qreal ratio = painter.device()->devicePixelRatioF();
    if (m_artworkImage.isNull() || m_artworkImage.deviceIndependentSize() != target.size() ||
        m_artworkImage.devicePixelRatio() != ratio)
        m_artworkImage = renderedArtwork(*m_artwork, target.size(), ratio);
    painter.save();
    painter.setOpacity(kArtworkOpacity);
    painter.drawImage(target, m_artworkImage);
    painter.restore();
}

RoundedDropZone::RoundedDropZone(state::WindowState& state, QWidget& parent)
    : QWidget(&parent)
    , m_state(state)
    , m_artwork(new QSvgRenderer(QStringLiteral(":/window/icon.svg"), this))
    , m_symbol(new QSvgRenderer(QStringLiteral(":/window/drop-arrow.svg"), this))
{
    setAcceptDrops(true);
    // Reached with Tab; a click does not take the focus, so nothing is ringed while the pointer is used.
    setFocusPolicy(Qt::TabFocus);
    setFixedHeight(kZoneHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize RoundedDropZone::sizeHint() const
{
    return {static_cast<int>(kArtworkFrame.width()), kZoneHeight};
}

QString RoundedDropZone::caption() const
{
    return m_state.droppedFiles().isEmpty() ? QStringLiteral("Drag & Drop files")
                                            : QStringLiteral("Files ready to merge");
}

QRectF RoundedDropZone::artworkFrame(const QRectF& zone)
{
    QRectF frame(QPointF(), kArtworkFrame);
    frame.moveCenter(zone.center() - QPointF(0, kArtworkRaise));
    return frame;
}

QRectF RoundedDropZone::artworkRect() const
{
    return artworkFrame(rect());
}

void RoundedDropZone::paintOverhang(QPainter& painter)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintArtwork(painter, artworkFrame(geometry()));
    painter.restore();
}

void RoundedDropZone::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());

    // 1. The fill, the window's own colour: the border and the artwork mark the zone.
    const QPainterPath surface = continuousRoundedRect(bounds, kCornerRadius);
    painter.fillPath(surface, style::windowBackground());

    // 2. The artwork above the fill. Outside the rounded shape the parent has drawn it already.
    painter.save();
    painter.setClipPath(surface);
    paintArtwork(painter, artworkRect());
    painter.restore();

    // 3. The dashed border, stroked inside the bounds: the shape is inset by half the line width, so
    // the stroke's outer edge stays on the zone's edge and a wider line grows inwards.
    const bool targeted = m_state.isTargeted();
    const qreal width = targeted ? kTargetedBorderWidth : 2;
    const qreal inset = width / 2;
    QPen pen(targeted ? style::blue() : style::gray(), width, Qt::CustomDashLine, Qt::FlatCap, Qt::MiterJoin);
    // A pen's dashes are counted in line widths; the border's are given in pixels.
    pen.setDashPattern({10 / width, 10 / width});
    pen.setDashOffset(0);
    pen.setMiterLimit(10);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    const QRectF stroked = bounds.adjusted(inset, inset, -inset, -inset);
    painter.drawPath(continuousRoundedRect(stroked, kCornerRadius - inset));

    // 4. The label: the symbol (fully transparent, so only its size counts) above the caption, the
    // pair centred in the zone; the caption therefore sits below the zone's middle.
    const QFont captionFont = style::font(style::TextStyle::Headline);
    const QFontMetricsF metrics(captionFont);
    const QSizeF symbol = m_symbol->isValid() ? m_symbol->viewBoxF().size() : QSizeF();
    const qreal stackHeight = symbol.height() + style::kStandardSpacing + metrics.height();
    const qreal captionTop = (bounds.height() - stackHeight) / 2 + symbol.height() + style::kStandardSpacing;
    painter.setFont(captionFont);
    painter.setPen(style::white());
    painter.drawText(QRectF(0, captionTop, bounds.width(), metrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     caption());

    if (showsFocusRing())
        paintFocusRing(painter);
}

bool RoundedDropZone::showsFocusRing() const
{
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void RoundedDropZone::paintFocusRing(QPainter& painter)
{
    // Inside the widest border, clear of its dashes, rounded like it.
    const qreal inset = kTargetedBorderWidth + 2 + style::kFocusRingWidth / 2;
    painter.setPen(QPen(style::focusRing(), style::kFocusRingWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(
        continuousRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kCornerRadius - inset));
}

void RoundedDropZone::keyPressEvent(QKeyEvent* event)
{
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain &&
        (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space)) {
        event->accept();
        Q_EMIT chooseFilesRequested();
        return;
    }
    QWidget::keyPressEvent(event);
}

void RoundedDropZone::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    update();
}

void RoundedDropZone::focusOutEvent(QFocusEvent* event)
{
    QWidget::focusOutEvent(event);
    update();
}

// The parent paints the overhang only where it is asked to: wherever the zone was and is now.
void RoundedDropZone::updateOverhang(const QRect& oldGeometry)
{
    parentWidget()->update(artworkFrame(oldGeometry).toAlignedRect());
    parentWidget()->update(artworkFrame(geometry()).toAlignedRect());
}

void RoundedDropZone::moveEvent(QMoveEvent* event)
{
    updateOverhang(QRect(event->oldPos(), size()));
}

void RoundedDropZone::resizeEvent(QResizeEvent* event)
{
    updateOverhang(QRect(pos(), event->oldSize()));
}

void RoundedDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // The list is held while the window's merge runs.
    if (m_state.merging() || !carriesFiles(event->mimeData())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    m_state.setIsTargeted(true);
}

void RoundedDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    if (!m_state.merging() && carriesFiles(event->mimeData()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void RoundedDropZone::dragLeaveEvent(QDragLeaveEvent*)
{
    m_state.setIsTargeted(false);
}

void RoundedDropZone::dropEvent(QDropEvent* event)
{
    m_state.setIsTargeted(false);
    const QMimeData* mime = event->mimeData();
    if (m_state.merging() || !carriesFiles(mime)) {
        event->ignore();
        return;
    }
    if (intake::handleDrop(m_state, platform::DropItem::fromMimeData(*mime)))
        event->acceptProposedAction();
    else
        event->ignore();
}

} // namespace window

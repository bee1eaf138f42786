// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/PillButton.h"

#include "style/Theme.h"
#include "window/ContinuousCorners.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QPainter>

namespace window {

namespace {

// How much of the label shows while the button is held down.
constexpr qreal kPressedOpacity = 0.6;

} // namespace

PillButton::PillButton(const QString& text, Look look, QWidget* parent)
    : QAbstractButton(parent)
    , m_look(std::move(look))
{
    setText(text);
    setFont(m_look.font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reached with Tab, as the platform's plain buttons are in keyboard navigation; a click does
    // not take the focus, so nothing is ringed while the window is used with the pointer.
    setFocusPolicy(Qt::TabFocus);
}

bool PillButton::showsFocusRing() const
{
    return hasFocus() && window()->testAttribute(Qt::WA_KeyboardFocusChange);
}

void PillButton::keyPressEvent(QKeyEvent* event)
{
    // Space presses the button as on any button; Return and Enter press it too.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize PillButton::sizeHint() const
{
    // Text is laid out with fractional advances: the label takes the whole pixels that hold its width.
    // Its line box is rounded to the nearest pixel; the text is drawn unclipped there, so the fraction
    // beyond lies in the padding.
    const QFontMetricsF metrics(font());
    const QSize label(qCeil(metrics.horizontalAdvance(text())), qRound(metrics.height()));
    return label.grownBy(m_look.padding);
}

QSize PillButton::minimumSizeHint() const
{
    return sizeHint();
}

void PillButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDown())
        painter.setOpacity(kPressedOpacity);

    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), m_look.cornerRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, m_look.background);
    painter.setPen(m_look.text);
    painter.setFont(font());
    const QRect label = rect().marginsRemoved(m_look.padding);
    // Elided only when the button is given less than its natural size.
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width()));

    if (showsFocusRing()) {
        // Along the label's own rounded edge, inside it.
        const qreal inset = style::kFocusRingWidth / 2;
        painter.setOpacity(1);
        painter.setPen(QPen(style::focusRing(), style::kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                               qMax<qreal>(0, m_look.cornerRadius - inset)));
    }
}

} // namespace window

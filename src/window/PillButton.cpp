#include "window/PillButton.h"

#include "window/ContinuousCorners.h"

#include <QFontMetricsF>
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
    // Like the platform's plain buttons, these take no keyboard focus of their own.
    setFocusPolicy(Qt::NoFocus);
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

    const QPainterPath shape = continuousRoundedRect(QRectF(rect()), m_look.kCornerRadius);
    painter.setClipPath(shape);
    painter.fillPath(shape, m_look.background);
    painter.setPen(m_look.text);
    painter.setFont(font());
    const QRect label = rect().marginsRemoved(m_look.padding);
    // Elided only when the button is given less than its natural size.
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextDontClip,
                     QFontMetricsF(font()).elidedText(text(), Qt::ElideRight, label.width()));
}

} // namespace window

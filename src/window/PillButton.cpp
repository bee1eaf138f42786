#include "window/PillButton.h"

#include "style/Theme.h"
#include "window/ContinuousCorners.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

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
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        click();
        return;
    }
    QAbstractButton::keyPressEvent(event);
}

QSize PillButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QSize label(metrics.horizontalAdvance(text()), metrics.height());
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
    painter.drawText(label, Qt::AlignCenter | Qt::TextSingleLine,
                     QFontMetrics(font()).elidedText(text(), Qt::ElideRight, label.width()));

    if (showsFocusRing()) {
        // Along the label's own rounded edge, inside it.
        const qreal inset = theme::focusRingWidth / 2;
        painter.setOpacity(1);
        painter.setPen(QPen(theme::focusRing(), theme::focusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(continuousRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset),
                                               qMax<qreal>(0, m_look.cornerRadius - inset)));
    }
}

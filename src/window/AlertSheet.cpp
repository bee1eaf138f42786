// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/AlertSheet.h"

#include "style/Theme.h"
#include "window/ContinuousCorners.h"
#include "window/PillButton.h"
#include "window/WindowFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace window {

namespace {

// Spacing of the sheet in device-independent pixels. kPadding is the inset on every side,
// kTitleGap separates the title from the message, kButtonsGap separates the message from the
// buttons, and kButtonSpacing separates neighbouring buttons. sizeHint and resizeEvent both add up
// the same terms, so a change here moves both together.
constexpr int kPadding = 20;
constexpr int kTitleGap = 8;
constexpr int kButtonsGap = 16;
constexpr int kButtonSpacing = 8;
// Radius of the panel's outline in paintEvent.
constexpr qreal kCornerRadius = 12;
// A title whose first character is this one gets drawCheckMark's painted square in its place;
// drawTitle tests only that first UTF-16 unit.
constexpr char16_t kCheckMark = u'\u2705';

// Headline size at Bold, overriding the DemiBold that style::font gives a headline. titleRect
// measures with this font, drawTitle draws with it and loadFonts warms it, so all three change
// together.
QFont titleFont()
{
    return style::font(style::TextStyle::Headline, QFont::Bold);
}

QFont messageFont()
{
    return style::font(style::TextStyle::Subheadline);
}

QFont buttonFont()
{
    return style::defaultFont();
}

// The dimmed window behind the sheet: it covers the whole window, so that nothing under it takes a
// click, a drop or the pointer's hover, and a click on it hands the focus back to the sheet.
class Scrim final : public QWidget {
public:
    // The scrim's parent is the window, and the event filter keeps it on the window's contentsRect
    // as the window resizes. ClickFocus lets a click give it focus, which the sheet's constructor
    // forwards through the scrim's focus proxy. A child made after its parent is shown stays
    // hidden, so open() has to show it.
    explicit Scrim(QWidget& window)
        : QWidget(&window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("alertScrim"));
        setFocusPolicy(Qt::ClickFocus);
        setGeometry(window.contentsRect());
        window.installEventFilter(this);
    }

    // Centres the sheet at its sizeHint. For example, a 500 × 700 scrim and a 300 × 160 sheet put
    // the sheet's top-left at (100, 270). setText and addButton call this because either can
    // change the sheet's height. It returns quietly when the sheet is not yet a child.
    void placeSheet()
    {
        auto* sheet = findChild<AlertSheet*>(QString(), Qt::FindDirectChildrenOnly);
        if (!sheet)
            return;
        const QSize size = sheet->sizeHint();
        sheet->setGeometry(QRect(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size));
    }

protected:
    // Returns false so the window still handles its own resize.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_window && event->type() == QEvent::Resize)
            setGeometry(m_window.contentsRect());
        return false;
    }
    void resizeEvent(QResizeEvent*) override { placeSheet(); }
    // When the window has a shaped frame, the dimming follows the frame's content shape, shifted
    // by -pos() so that a path in the window's coordinates lands in the scrim's; otherwise the
    // whole rectangle is dimmed.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        if (const WindowFrame* frame = WindowFrame::of(m_window); frame && frame->shaped()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.fillPath(frame->contentShape().translated(-pos()), style::alertScrim());
        } else {
            painter.fillRect(rect(), style::alertScrim());
        }
    }
    // Taken here, so that nothing beneath sees them.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }
    void keyPressEvent(QKeyEvent* event) override { event->accept(); }

private:
    QWidget& m_window;
};

// Qt passes each object's meta-object class name, namespace included, so only AlertSheet gets the
// AlertMessage role. Returning nullptr leaves every other class to Qt's own factories.
QAccessibleInterface* alertFactory(const QString& className, QObject* object)
{
    if (className == u"window::AlertSheet" && object && object->isWidgetType())
        return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

// The check mark of "✅ Merge Complete" is drawn here rather than taken from a font: many desktops
// have no emoji font, and a missing glyph would show as an empty box.
void drawCheckMark(QPainter& painter, const QRectF& square)
{
    // save and restore keep this pen, brush and antialiasing from leaking into the title text that
    // drawTitle paints next.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::green());
    painter.drawPath(continuousRoundedRect(square, square.width() * 0.22));
    // Every point is a fraction of the square, and y grows downward: a short stroke down from
    // (0.24, 0.53) to (0.43, 0.71), then a long one up to (0.77, 0.31). For a 12 px square the
    // corner radius is 2.64 px and the stroke is 1.56 px wide.
    QPainterPath tick;
    tick.moveTo(square.left() + square.width() * 0.24, square.top() + square.height() * 0.53);
    tick.lineTo(square.left() + square.width() * 0.43, square.top() + square.height() * 0.71);
    tick.lineTo(square.left() + square.width() * 0.77, square.top() + square.height() * 0.31);
    painter.setPen(QPen(style::white(), square.width() * 0.13, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(tick);
    painter.restore();
}

void drawTitle(QPainter& painter, const QRect& line, const QString& title)
{
    const QFontMetricsF metrics(titleFont());
    painter.setFont(titleFont());
    painter.setPen(style::white());
    // A plain title is centred and elided to the full line width.
    if (!title.startsWith(QChar(kCheckMark))) {
        painter.drawText(line, Qt::AlignCenter | Qt::TextSingleLine,
                         metrics.elidedText(title, Qt::ElideRight, line.width()));
        return;
    }
    // mid(1) drops the one-unit mark, and trimmed drops the space after it.
    const QString rest = title.mid(1).trimmed();
    const qreal mark = std::round(metrics.ascent());
    const qreal gap = metrics.horizontalAdvance(QLatin1Char(' '));
    const qreal textWidth = std::min(metrics.horizontalAdvance(rest), line.width() - mark - gap);
    const qreal left = line.left() + (line.width() - (mark + gap + textWidth)) / 2;
    // On the text's baseline, as tall as its capitals and a little more, like an emoji glyph.
    const qreal baseline = line.top() + (line.height() - metrics.height()) / 2 + metrics.ascent();
    // The square's bottom sits half the descent below the baseline. With baseline 30, mark 12 and
    // descent 3, the square spans y 19.5 to 31.5.
    drawCheckMark(painter, QRectF(left, baseline - mark + metrics.descent() / 2, mark, mark));
    // The extra pixel in both the rectangle and the elision width leaves slack beyond the measured
    // width, so a title that just fits is drawn whole.
    painter.drawText(QRectF(left + mark + gap, line.top(), textWidth + 1, line.height()),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(rest, Qt::ElideRight, textWidth + 1));
}

} // namespace

// The sheet's parent is a new Scrim, so deleting the scrim deletes the sheet. m_scrim is read from
// parentWidget() once the QWidget base exists.
AlertSheet::AlertSheet(const QString& title, QWidget& window)
    : QWidget(new Scrim(window))
    , m_window(window)
    , m_scrim(parentWidget())
    , m_title(title)
    , m_message(new QLabel(this))
{
    // The function-local static installs the factory once per process, when the first sheet is
    // built and before any sheet's accessible interface is requested.
    [[maybe_unused]] static const bool installed = (QAccessible::installFactory(alertFactory), true);
    setWindowTitle(title);
    setAccessibleName(title);
    setFocusPolicy(Qt::ClickFocus);
    // The scrim forwards focus to the sheet, and addButton makes a button the sheet's own proxy.
    // setFocus follows that chain, so focus given to the scrim or the sheet lands on the button.
    m_scrim->setFocusProxy(this);

    m_message->setObjectName(QStringLiteral("alertMessage"));
    // Messages carry file names: shown as written, never as markup.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setWordWrap(true);
    m_message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_message->setFont(messageFont());
    QPalette palette = m_message->palette();
    palette.setColor(QPalette::WindowText, style::withOpacity(style::white(), 0.85));
    m_message->setPalette(palette);

    // Every focus change in the application reaches keepFocus until takeDown disconnects it. The
    // sheet as context also ends the connection when the sheet is destroyed.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { keepFocus(now); });
}

// The characters from space to tilde, 95 in all, are measured and then drawn in each font on a
// throwaway 1200 × 24 image at baseline 18, so both metrics and rasterised glyphs end up cached.
void AlertSheet::loadFonts()
{
    QString printable;
    for (char16_t c = u' '; c <= u'~'; ++c)
        printable.append(QChar(c));
    // As wide as the line drawn: glyphs are rendered whether or not they fall inside.
    QImage canvas(kWidth * 4, 24, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    QPainter painter(&canvas);
    painter.setPen(style::white());
    for (const QFont& font : {titleFont(), messageFont(), buttonFont()}) {
        (void)QFontMetricsF(font).horizontalAdvance(printable);
        painter.setFont(font);
        painter.drawText(QPointF(0, 18), printable);
    }
}

void AlertSheet::setText(const QString& text)
{
    // An unchanged text skips re-placing. A new one can change the wrapped message height, and
    // with it sizeHint, so the sheet is re-centred.
    if (m_message->text() == text)
        return;
    m_message->setText(text);
    // m_scrim is always the Scrim made in the constructor, so the cast holds.
    static_cast<Scrim*>(m_scrim)->placeSheet();
}

QString AlertSheet::text() const
{
    return m_message->text();
}

Qt::TextFormat AlertSheet::textFormat() const
{
    return m_message->textFormat();
}

// Each button is a child of the sheet and emits buttonClicked with itself. The focus proxy goes to
// the first button added, or to a default one. For "Open Folder" (default) then "OK", the proxy
// stays on "Open Folder". If several are default, the last one wins both m_default and the proxy.
PillButton* AlertSheet::addButton(const QString& text, Role role, bool isDefault)
{
    // The default button stands out in the accent colour, as the desktops' own dialogs show it.
    auto* button = new PillButton(text,
                                  {.font = buttonFont(),
                                   .text = style::white(),
                                   .background = isDefault ? style::blue() : style::alertButton(),
                                   .padding = QMargins(12, 5, 12, 5),
                                   .cornerRadius = 6},
                                  this);
    m_buttons.append({button, role});
    connect(button, &PillButton::clicked, this, [this, button] { Q_EMIT buttonClicked(button); });
    if (isDefault)
        m_default = button;
    if (isDefault || m_buttons.size() == 1)
        setFocusProxy(button);
    // Re-centred because the tallest button sets part of the sheet's height.
    static_cast<Scrim*>(m_scrim)->placeSheet();
    return button;
}

QList<QAbstractButton*> AlertSheet::buttons() const
{
    QList<QAbstractButton*> all;
    for (const Button& b : m_buttons)
        all.append(b.button);
    return all;
}

// A null button or one not on this sheet reads as Role::Action.
AlertSheet::Role AlertSheet::buttonRole(QAbstractButton* button) const
{
    const auto found = std::find_if(m_buttons.cbegin(), m_buttons.cend(),
                                    [button](const Button& b) { return b.button == button; });
    return found != m_buttons.cend() ? found->role : Role::Action;
}

QAbstractButton* AlertSheet::defaultButton() const
{
    return m_default;
}

// The first Cancel button in the order added. When there is none, Escape does nothing.
QAbstractButton* AlertSheet::escapeButton() const
{
    const auto found = std::find_if(m_buttons.cbegin(), m_buttons.cend(),
                                    [](const Button& b) { return b.role == Role::Cancel; });
    return found != m_buttons.cend() ? found->button : nullptr;
}

// The window's focused widget is held in a QPointer, so it reads null if deleted before takeDown.
// The scrim is raised above siblings added after it. setFocus then reaches the proxy button, and
// the Alert event is sent once the sheet is visible.
void AlertSheet::open()
{
    m_returnFocus = m_window.focusWidget();
    m_scrim->show();
    m_scrim->raise();
    show();
    setFocus(Qt::OtherFocusReason);
    QAccessibleEvent shown(this, QAccessible::Alert);
    QAccessible::updateAccessibility(&shown);
}

void AlertSheet::takeDown()
{
    // Disconnecting first stops keepFocus from pulling back the focus moves below.
    disconnect(qApp, &QApplication::focusChanged, this, nullptr);
    m_scrim->hide();
    if (m_returnFocus && m_returnFocus->isVisible())
        m_returnFocus->setFocus(Qt::OtherFocusReason);
    else
        m_window.setFocus(Qt::OtherFocusReason);
    // Hiding the scrim hides the sheet with it. The deferred delete keeps both alive until control
    // returns to the event loop, so a button's clicked handler that called this can finish.
    m_scrim->deleteLater();
}

void AlertSheet::keepFocus(QWidget* now)
{
    // A null widget (the application lost focus) or a hidden sheet (not yet opened, or taken down)
    // leaves focus alone.
    if (!now || !isVisible())
        return;
    if (isAncestorOf(now)) {
        // The button that has the keyboard gets it back after a click elsewhere on the window.
        if (now != focusProxy() && buttons().contains(qobject_cast<QAbstractButton*>(now)))
            setFocusProxy(now);
        return;
    }
    // Focus landing anywhere else in the same top-level window is pulled back to the proxy button.
    // Other windows keep it.
    if (now->window() == m_window.window())
        setFocus(Qt::OtherFocusReason);
}

bool AlertSheet::focusNextPrevChild(bool next)
{
    // Round the sheet's own buttons, never out to the window beneath.
    const QList<QAbstractButton*> all = buttons();
    if (all.isEmpty())
        return true;
    // Adding count − 1 steps back modulo count. With two buttons and focus on the first, next and
    // previous both give index 1. If no sheet button has focus (index −1), the first one takes it.
    // Returning true stops Qt from moving focus any further.
    const qsizetype at = all.indexOf(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
    const qsizetype count = all.size();
    const qsizetype to = at < 0 ? 0 : (at + (next ? 1 : count - 1)) % count;
    all[to]->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void AlertSheet::keyPressEvent(QKeyEvent* event)
{
    // Masking out KeypadModifier lets the keypad's Enter count as plain. Keys arrive here only
    // when the focused button did not accept them. Return or Enter clicks m_default, whichever
    // button has focus. Keys with other modifiers do nothing but are still accepted.
    const bool plain = (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
    if (plain && event->key() == Qt::Key_Escape) {
        if (QAbstractButton* cancel = escapeButton())
            cancel->click();
    } else if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (m_default)
            m_default->click();
    }
    // Nothing goes on to the window beneath.
    event->accept();
}

QRect AlertSheet::titleRect() const
{
    // At (20, 20), 260 wide, as tall as the title font's height rounded up.
    return {kPadding, kPadding, kWidth - 2 * kPadding, qCeil(QFontMetricsF(titleFont()).height())};
}

QSize AlertSheet::sizeHint() const
{
    // QRect::bottom is top + height − 1, hence the +1. With a title 16 high, a message 28 high and
    // buttons 25 high: 36 + 8 + 28 + 16 + 25 + 20 = 133.
    const int inner = kWidth - 2 * kPadding;
    int buttonHeight = 0;
    for (const Button& b : m_buttons)
        buttonHeight = std::max(buttonHeight, b.button->sizeHint().height());
    const int height = titleRect().bottom() + 1 + kTitleGap + m_message->heightForWidth(inner) + kButtonsGap +
                       buttonHeight + kPadding;
    return {kWidth, height};
}

void AlertSheet::resizeEvent(QResizeEvent*)
{
    const int inner = kWidth - 2 * kPadding;
    const int messageTop = titleRect().bottom() + 1 + kTitleGap;
    m_message->setGeometry(kPadding, messageTop, inner, m_message->heightForWidth(inner));

    // Side by side in the order given, sharing the width equally.
    const int count = int(m_buttons.size());
    if (count == 0)
        return;
    // The buttons take whatever lies between the message's gap and the bottom padding; at the
    // sheet's sizeHint that equals the tallest button.
    const int buttonHeight = height() - kPadding - (m_message->geometry().bottom() + 1 + kButtonsGap);
    // Integer division leaves any remainder unused at the right. Two buttons get (260 − 8) / 2 =
    // 126 each, at x = 20 and x = 154.
    const int width = (inner - kButtonSpacing * (count - 1)) / count;
    int x = kPadding;
    for (const Button& b : m_buttons) {
        b.button->setGeometry(x, height() - kPadding - buttonHeight, width, buttonHeight);
        x += width + kButtonSpacing;
    }
}

void AlertSheet::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset puts the 1 px border on pixel centres inside the widget, so it is not
    // clipped.
    const QRectF panel = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setPen(QPen(style::alertBorder(), 1));
    painter.setBrush(style::alertBackground());
    painter.drawPath(continuousRoundedRect(panel, kCornerRadius));
    // The title is painted rather than held in a label, so drawTitle can place the mark.
    drawTitle(painter, titleRect(), m_title);
}

} // namespace window

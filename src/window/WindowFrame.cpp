// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WindowFrame.h"

#include "style/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <QWindow>

namespace window {

namespace {

// A window button as GNOME draws them: a round button with a faint fill that brightens under the
// pointer and when pressed, holding a small symbolic glyph.
class TitleButton final : public QAbstractButton {
public:
    TitleButton(WindowFrame::Button kind, QWidget* parent)
        : QAbstractButton(parent)
        , m_kind(kind)
    {
        setFixedSize(WindowFrame::kButtonSize, WindowFrame::kButtonSize);
        // Not in the Tab order of the content, as the desktops' own title bar buttons are not.
        setFocusPolicy(Qt::NoFocus);
        setAttribute(Qt::WA_Hover);
        switch (kind) {
        case WindowFrame::Button::Close:
            setObjectName(QStringLiteral("closeWindowButton"));
            setAccessibleName(QStringLiteral("Close"));
            break;
        case WindowFrame::Button::Minimize:
            setObjectName(QStringLiteral("minimizeWindowButton"));
            setAccessibleName(QStringLiteral("Minimize"));
            break;
        case WindowFrame::Button::Maximize:
            setObjectName(QStringLiteral("maximizeWindowButton"));
            setAccessibleName(QStringLiteral("Maximize"));
            break;
        }
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const qreal fill = isDown() ? 0.3 : underMouse() ? 0.15 : 0.1;
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::withOpacity(style::white(), fill));
        painter.drawEllipse(QRectF(rect()));

        // The glyph in a 16-wide box at the centre, strokes as thick as GNOME's symbolic icons.
        const QPointF c = QRectF(rect()).center();
        painter.setPen(QPen(style::white(), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        switch (m_kind) {
        case WindowFrame::Button::Close:
            painter.drawLine(c + QPointF(-3.75, -3.75), c + QPointF(3.75, 3.75));
            painter.drawLine(c + QPointF(-3.75, 3.75), c + QPointF(3.75, -3.75));
            break;
        case WindowFrame::Button::Minimize:
            painter.drawLine(c + QPointF(-4, 3.5), c + QPointF(4, 3.5));
            break;
        case WindowFrame::Button::Maximize:
            painter.drawRoundedRect(QRectF(c - QPointF(4, 4), QSizeF(8, 8)), 1.5, 1.5);
            break;
        }
    }

private:
    WindowFrame::Button m_kind;
};

bool onGnome()
{
    return qEnvironmentVariable("XDG_CURRENT_DESKTOP")
        .split(QLatin1Char(':'))
        .contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
}

// The settings portal wraps the value in one variant more than its signature says; take off all.
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

} // namespace

WindowFrame::WindowFrame(QWidget& window)
    : QObject(&window)
    , m_window(window)
{
    window.installEventFilter(this);
    setButtonLayout(parseLayout(defaultLayout()));
    readDesktopLayout();
}

WindowFrame* WindowFrame::install(QWidget& window)
{
    window.setWindowFlag(Qt::FramelessWindowHint);
    return new WindowFrame(window);
}

QString WindowFrame::defaultLayout()
{
    return onGnome() ? QStringLiteral("appmenu:close") : QStringLiteral(":minimize,close");
}

WindowFrame::Layout WindowFrame::parseLayout(const QString& value)
{
    const auto side = [](QStringView names) {
        QList<Button> buttons;
        for (QStringView name : names.split(u',')) {
            name = name.trimmed();
            if (name == u"close")
                buttons.append(Button::Close);
            else if (name == u"minimize")
                buttons.append(Button::Minimize);
            // "maximize" is left out: the window keeps its size. "appmenu", "icon", "menu" and
            // "spacer" have nothing to show here.
        }
        return buttons;
    };
    const qsizetype colon = value.indexOf(u':');
    if (colon < 0)
        return {.left = side(value), .right = {}};
    return {.left = side(QStringView(value).left(colon)), .right = side(QStringView(value).mid(colon + 1))};
}

void WindowFrame::readDesktopLayout()
{
    QDBusMessage read = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Settings"), QStringLiteral("Read"));
    read << QStringLiteral("org.gnome.desktop.wm.preferences") << QStringLiteral("button-layout");
    // Asked without waiting: the window shows the default buttons until the answer comes, if any.
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(read, 2000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        call->deleteLater();
        const QDBusMessage answer = call->reply();
        if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
            return;
        const QVariant value = unwrapped(answer.arguments().constFirst());
        if (value.metaType() == QMetaType::fromType<QString>())
            setButtonLayout(parseLayout(value.toString()));
    });
}

void WindowFrame::setButtonLayout(const Layout& layout)
{
    m_layout = layout;
    qDeleteAll(m_buttons);
    m_buttons.clear();
    for (const QList<Button>* side : {&layout.left, &layout.right}) {
        for (Button kind : *side) {
            auto* button = new TitleButton(kind, &m_window);
            connect(button, &QAbstractButton::clicked, &m_window, [this, kind] {
                if (kind == Button::Close)
                    m_window.close();
                else if (kind == Button::Minimize)
                    m_window.showMinimized();
            });
            button->show();
            m_buttons.append(button);
        }
    }
    place();
}

void WindowFrame::place()
{
    int x = kMargin;
    qsizetype i = 0;
    for (; i < m_layout.left.size(); ++i) {
        m_buttons[i]->move(x, kMargin);
        x += kButtonSize + kSpacing;
    }
    x = m_window.width() - kMargin - kButtonSize;
    for (qsizetype j = m_buttons.size() - 1; j >= i; --j) {
        m_buttons[j]->move(x, kMargin);
        x -= kButtonSize + kSpacing;
    }
    for (QAbstractButton* button : m_buttons)
        button->raise();
}

bool WindowFrame::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != &m_window)
        return false;
    if (event->type() == QEvent::Resize) {
        place();
    } else if (event->type() == QEvent::MouseButtonPress) {
        // Presses no control took, on the top of the window, move it as a title bar would.
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && press->position().y() < kMoveAreaHeight &&
            m_window.windowHandle() && m_window.windowHandle()->startSystemMove())
            return true;
    }
    return false;
}

} // namespace window

// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/WindowFrame.h"

#include "style/Theme.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <cmath>

#include <dlfcn.h>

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

const QString kPortalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString kWmPreferences = QStringLiteral("org.gnome.desktop.wm.preferences");
const QString kButtonLayout = QStringLiteral("button-layout");

// The settings portal wraps the value in one variant more than its signature says; take off all.
QVariant unwrapped(QVariant value)
{
    while (value.metaType() == QMetaType::fromType<QDBusVariant>())
        value = value.value<QDBusVariant>().variant();
    return value;
}

// Qt's Wayland plugin's own way to set a window's custom margins, if this is Qt's Wayland platform
// and its client library has it; see the class's comment.
using SetWindowMargins = void (*)(QWindow*, const QMargins&);

SetWindowMargins waylandSetWindowMargins()
{
    if (!QGuiApplication::platformName().startsWith(QStringLiteral("wayland")))
        return nullptr;
    // Only where Qt has loaded it already: RTLD_NOLOAD loads nothing.
    void* library = ::dlopen("libQt6WaylandClient.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return nullptr;
    void* symbol = ::dlsym(
        library, "_ZN15QtWaylandClient23QWaylandNativeInterface16setWindowMarginsEP7QWindowRK8QMargins");
    ::dlclose(library); // Qt keeps it loaded
    return reinterpret_cast<SetWindowMargins>(symbol);
}

// GNOME's window shadow, "0 3px 9px 1px" of black at half opacity with a faint 1-pixel outline,
// drawn as rings of equal opacity that add up to it towards the window's edge.
void paintGnomeShadow(QPainter& painter, const QRectF& content, qreal radius)
{
    constexpr int kBlur = 9;
    constexpr qreal kSpread = 1;
    constexpr qreal kOffset = 3;
    constexpr qreal kOpacity = 0.5;
    const qreal ring = 1 - std::pow(1 - kOpacity, 1.0 / kBlur);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0, 0, 0, qRound(255 * ring)));
    for (int i = kBlur; i >= 1; --i) {
        const qreal grow = kSpread + i - kBlur / 2.0;
        painter.drawRoundedRect(content.adjusted(-grow, -grow + kOffset, grow, grow + kOffset), radius + grow,
                                radius + grow);
    }
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0, 0, 0, qRound(255 * 0.23)), 1));
    painter.drawRoundedRect(content.adjusted(-0.5, -0.5, 0.5, 0.5), radius + 0.5, radius + 0.5);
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
    auto* frame = new WindowFrame(window);
    if (onGnome())
        frame->shapeLikeGnome();
    return frame;
}

const WindowFrame* WindowFrame::of(const QWidget& window)
{
    return window.findChild<WindowFrame*>(QString(), Qt::FindDirectChildrenOnly);
}

void WindowFrame::shapeLikeGnome()
{
    const SetWindowMargins setWindowMargins = waylandSetWindowMargins();
    if (!setWindowMargins)
        return;
    // Translucent from the start, for the shadow and the corners; the margins belong to the window
    // of the platform, which is made for them, and which then grows by them.
    m_window.setAttribute(Qt::WA_TranslucentBackground);
    const QSize content = m_window.size();
    m_window.winId();
    setWindowMargins(m_window.windowHandle(), kShadowMargins);
    m_shadow = kShadowMargins;
    m_window.setContentsMargins(m_shadow);
    m_window.setFixedSize(content.grownBy(m_shadow));
    m_window.windowHandle()->setMask(QRegion(m_window.contentsRect()));
    place();
}

QPainterPath WindowFrame::contentShape() const
{
    const QRectF r(m_window.contentsRect());
    QPainterPath path;
    if (!shaped()) {
        path.addRect(r);
        return path;
    }
    const qreal d = 2 * kCornerRadius;
    path.moveTo(r.bottomLeft());
    path.lineTo(r.left(), r.top() + kCornerRadius);
    path.arcTo(QRectF(r.left(), r.top(), d, d), 180, -90);
    path.lineTo(r.right() - kCornerRadius, r.top());
    path.arcTo(QRectF(r.right() - d, r.top(), d, d), 90, -90);
    path.lineTo(r.bottomRight());
    path.closeSubpath();
    return path;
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
    // Told of changes first, so that none made while the value is read goes amiss.
    QDBusConnection::sessionBus().connect(kPortalService, kPortalPath, kSettingsInterface,
                                          QStringLiteral("SettingChanged"), this,
                                          SLOT(desktopSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read = QDBusMessage::createMethodCall(kPortalService, kPortalPath, kSettingsInterface,
                                                       QStringLiteral("Read"));
    read << kWmPreferences << kButtonLayout;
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

void WindowFrame::desktopSettingChanged(const QString& group, const QString& key, const QDBusVariant& value)
{
    if (group != kWmPreferences || key != kButtonLayout)
        return;
    const QVariant layout = unwrapped(value.variant());
    if (layout.metaType() == QMetaType::fromType<QString>())
        setButtonLayout(parseLayout(layout.toString()));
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
    const int top = m_shadow.top() + kMargin;
    int x = m_shadow.left() + kMargin;
    qsizetype i = 0;
    for (; i < m_layout.left.size(); ++i) {
        m_buttons[i]->move(x, top);
        x += kButtonSize + kSpacing;
    }
    x = m_window.width() - m_shadow.right() - kMargin - kButtonSize;
    for (qsizetype j = m_buttons.size() - 1; j >= i; --j) {
        m_buttons[j]->move(x, top);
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
    } else if (event->type() == QEvent::Paint && shaped()) {
        // Under the content, which the window paints next.
        QPainter painter(&m_window);
        painter.setRenderHint(QPainter::Antialiasing);
        paintGnomeShadow(painter, QRectF(m_window.contentsRect()), kCornerRadius);
    } else if (event->type() == QEvent::MouseButtonPress) {
        // Presses no control took, on the top of the window, move it as a title bar would.
        const auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::LeftButton && press->position().y() - m_shadow.top() < kMoveAreaHeight &&
            m_window.windowHandle() && m_window.windowHandle()->startSystemMove())
            return true;
    }
    return false;
}

} // namespace window

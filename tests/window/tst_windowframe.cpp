// SPDX-License-Identifier: GPL-3.0-or-later
// The hidden title bar the window draws itself: no desktop frame, the buttons the button layout
// names on the sides it names, following the desktop's setting while open, and a close button that
// closes. The desktop's settings portal is a fake one on a session bus of the test's own.
#include "app/TarvoloApp.h"
#include "window/ContentView.h"
#include "window/WindowFrame.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

#include <unistd.h>

using window::WindowFrame;
using Button = WindowFrame::Button;

namespace {

// The object path and interface that the fake portal serves Read on and sends SettingChanged from.
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kSettings = QStringLiteral("org.freedesktop.portal.Settings");

// A session bus that starts nothing on demand, in its own process group, stopped with the test.
class PrivateBus {
public:
    // Writes a session bus config into a temporary folder: it listens on a socket there and lets
    // any client own any name and send anywhere. It then starts dbus-daemon on that config without
    // forking and reads the address the daemon prints on standard output. Any failure returns
    // early with the address left empty, which main checks.
    PrivateBus()
    {
        const QString config = m_dir.filePath(QStringLiteral("bus.conf"));
        QFile file(config);
        if (!file.open(QIODevice::WriteOnly))
            return;
        file.write(QStringLiteral(
                       "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                       "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
                       "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
                       "<auth>EXTERNAL</auth><policy context=\"default\">"
                       "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                       "<allow own=\"*\"/></policy></busconfig>")
                       .arg(m_dir.path())
                       .toUtf8());
        file.close();
        // Puts the daemon in its own process group, so the destructor can signal the whole group.
        m_daemon.setChildProcessModifier([] { ::setpgid(0, 0); });
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                        QStringLiteral("--print-address=1"), QStringLiteral("--nopidfile")});
        if (!m_daemon.waitForStarted(5000))
            return;
        // Waits up to ten seconds, in 100 ms steps, for a full line; readLine then gives the
        // address, or an empty string if none came.
        QDeadlineTimer deadline(10000);
        while (!m_daemon.canReadLine() && !deadline.hasExpired())
            m_daemon.waitForReadyRead(100);
        m_address = QString::fromUtf8(m_daemon.readLine().trimmed());
    }
    // The negated process id sends SIGTERM to the daemon's whole process group, then waits up to
    // five seconds for it to exit.
    ~PrivateBus()
    {
        if (m_daemon.state() != QProcess::NotRunning) {
            ::kill(-pid_t(m_daemon.processId()), SIGTERM);
            m_daemon.waitForFinished(5000);
        }
    }
    Q_DISABLE_COPY_MOVE(PrivateBus)

    QString address() const { return m_address; }

private:
    // Holds the config file and the socket. Members are destroyed after the destructor body and in
    // reverse order, so the daemon is stopped before this folder goes.
    QTemporaryDir m_dir;
    QProcess m_daemon;
    QString m_address;
};

// The settings portal as the desktop's runs it: Read answers the button layout, wrapped in one
// variant more than its signature says, and a change is announced with SettingChanged.
class FakeSettingsPortal final : public QDBusVirtualObject {
public:
    // Opens its own named connection to the private bus, registers this object at the portal path
    // and claims the portal's service name, so Read calls from the application reach
    // handleMessage.
    explicit FakeSettingsPortal(const QString& address)
        : m_bus(QDBusConnection::connectToBus(address, QStringLiteral("fake portal")))
    {
        m_bus.registerVirtualObject(kPortalPath, this);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    // Unregisters the object and drops the named connection; main destroys the portal before the
    // bus is stopped.
    ~FakeSettingsPortal() override
    {
        m_bus.unregisterObject(kPortalPath);
        QDBusConnection::disconnectFromBus(QStringLiteral("fake portal"));
    }
    Q_DISABLE_COPY_MOVE(FakeSettingsPortal)

    QString buttonLayout;

    // Updates buttonLayout only for the button-layout key of the window-manager preferences group,
    // so a later Read returns the new value. Every change, matching or not, is still announced as
    // SettingChanged with its value in a variant.
    void change(const QString& group, const QString& key, const QString& value)
    {
        if (group == QStringLiteral("org.gnome.desktop.wm.preferences") &&
            key == QStringLiteral("button-layout"))
            buttonLayout = value;
        QDBusMessage signal =
            QDBusMessage::createSignal(kPortalPath, kSettings, QStringLiteral("SettingChanged"));
        signal << group << key << QVariant::fromValue(QDBusVariant(value));
        m_bus.send(signal);
    }

    // Returns no introspection data; only Read calls are answered.
    QString introspect(const QString&) const override { return {}; }

    // Answers every Read, whatever group and key it names, with buttonLayout wrapped in two
    // variants; any other call is left unhandled by returning false.
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override
    {
        if (message.interface() != kSettings || message.member() != QStringLiteral("Read"))
            return false;
        const QDBusVariant inner(buttonLayout);
        connection.send(message.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner)))));
        return true;
    }

private:
    QDBusConnection m_bus;
};

// Labels each button as name@side, splitting at x 250, half of the 500-pixel window, so one
// comparison shows both which buttons exist and where they sit.
QStringList buttonNames(const WindowFrame& frame)
{
    QStringList names;
    for (const QAbstractButton* button : frame.buttons())
        names.append(QStringLiteral("%1@%2")
                         .arg(button->accessibleName())
                         .arg(button->x() < 250 ? QStringLiteral("left") : QStringLiteral("right")));
    return names;
}

} // namespace

class TestWindowFrame final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The part before the colon is the left side and the part after it the right. Only close and
    // minimize make buttons; maximize and unknown names are dropped and spaces are trimmed. A
    // value without a colon puts everything on the left, and an empty value gives no buttons.
    void theLayoutNamesButtonsAndSides_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QList<Button>>("left");
        QTest::addColumn<QList<Button>>("right");
        QTest::newRow("GNOME's default")
            << QStringLiteral("appmenu:close") << QList<Button>{} << QList<Button>{Button::Close};
        QTest::newRow("all on the right")
            << QStringLiteral("appmenu:minimize,maximize,close") << QList<Button>{}
            << QList<Button>{Button::Minimize, Button::Close};
        QTest::newRow("close on the left")
            << QStringLiteral("close,minimize:appmenu") << QList<Button>{Button::Close, Button::Minimize}
            << QList<Button>{};
        QTest::newRow("unknown names, spaces") << QStringLiteral(" icon , close : spacer,menu")
                                               << QList<Button>{Button::Close} << QList<Button>{};
        QTest::newRow("no colon") << QStringLiteral("close") << QList<Button>{Button::Close}
                                  << QList<Button>{};
        QTest::newRow("empty") << QString() << QList<Button>{} << QList<Button>{};
    }

    void theLayoutNamesButtonsAndSides()
    {
        QFETCH(QString, value);
        QFETCH(QList<Button>, left);
        QFETCH(QList<Button>, right);
        const WindowFrame::Layout layout = WindowFrame::parseLayout(value);
        QCOMPARE(layout.left, left);
        QCOMPARE(layout.right, right);
    }

    // Opens a real window through the application object; it must be frameless and 500 by 700
    // pixels.
    void theWindowHasButtonsOverItsCornersAndNoDesktopFrame()
    {
        app::TarvoloApp tarvolo;
        QPointer<window::ContentView> view = tarvolo.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        QVERIFY(view->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(view->size(), QSize(500, 700));
        auto* frame = view->findChild<WindowFrame*>();
        QVERIFY(frame);

        // close:minimize puts Close at the top-left and Minimize at the top-right, each inset 8
        // pixels; topRight is 500 - 8 - 1 = 491, because a rectangle's right edge is its last
        // pixel column.
        frame->setButtonLayout(WindowFrame::parseLayout(QStringLiteral("close:minimize")));
        QList<QAbstractButton*> buttons = frame->buttons();
        QCOMPARE(buttons.size(), 2);
        QCOMPARE(buttons[0]->accessibleName(), QStringLiteral("Close"));
        QCOMPARE(buttons[0]->geometry().topLeft(), QPoint(8, 8));
        QCOMPARE(buttons[1]->accessibleName(), QStringLiteral("Minimize"));
        QCOMPARE(buttons[1]->geometry().topRight(), QPoint(500 - 8 - 1, 8));
        // No part of the content's Tab order.
        QCOMPARE(buttons[0]->focusPolicy(), Qt::NoFocus);

        frame->setButtonLayout(WindowFrame::parseLayout(QStringLiteral("appmenu:close")));
        buttons = frame->buttons();
        QCOMPARE(buttons.size(), 1);
        // A single 24-pixel button whose right edge is 8 pixels from the window's: x = 500 - 8 -
        // 24 = 468.
        QCOMPARE(buttons[0]->geometry(), QRect(500 - 8 - 24, 8, 24, 24));
        // The top edge is the content's dark background, beside the button.
        const QImage shot = view->grab().toImage();
        // Pixels at the top centre and near the top-left, where no button sits, show the content's
        // dark grey.
        QCOMPARE(shot.pixelColor(250, 0), QColor(30, 30, 30));
        QCOMPARE(shot.pixelColor(10, 2), QColor(30, 30, 30));
        // The button's faint disc shows on it.
        QVERIFY(shot.pixelColor(buttons[0]->geometry().center() + QPoint(-8, 0)).red() > 40);

        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_VERIFY(view.isNull()); // closed, and deleted on close
    }

    // The layout the portal gives at start is read first, then the buttons follow each
    // SettingChanged.
    void theButtonsFollowTheDesktopsSetting()
    {
        // m_portal is set by main before the tests run.
        QVERIFY(m_portal);
        m_portal->buttonLayout = QStringLiteral("close,minimize:appmenu");
        app::TarvoloApp tarvolo;
        QPointer<window::ContentView> view = tarvolo.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(view));
        const auto* frame = view->findChild<WindowFrame*>();
        // Polled, because the portal's answer arrives over the bus.
        QTRY_COMPARE(buttonNames(*frame),
                     (QStringList{QStringLiteral("Close@left"), QStringLiteral("Minimize@left")}));

        // Changed while the window is open: the buttons move, no restart.
        m_portal->change(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("button-layout"),
                         QStringLiteral("appmenu:minimize,close"));
        QTRY_COMPARE(buttonNames(*frame),
                     (QStringList{QStringLiteral("Minimize@right"), QStringLiteral("Close@right")}));
        // Other settings leave them be.
        m_portal->change(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("theme"),
                         QStringLiteral("close:"));
        m_portal->change(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("button-layout"),
                         QStringLiteral("close:"));
        m_portal->change(QStringLiteral("org.gnome.desktop.wm.preferences"), QStringLiteral("button-layout"),
                         QStringLiteral("appmenu:close"));
        QTRY_COMPARE(buttonNames(*frame), QStringList{QStringLiteral("Close@right")});
        view->close();
    }

public:
    // Public so that main can hand the portal in; it stays null if main does not.
    FakeSettingsPortal* m_portal = nullptr;
};

// Builds the bus, the application and the fake portal in that order, then runs the tests. The
// portal is destroyed before the application, and the bus is stopped last.
int main(int argc, char* argv[])
{
    // The bus is the session's before the application first asks for it.
    PrivateBus bus;
    // Without dbus-daemon the run fails with status 1 rather than testing against the desktop's
    // real bus.
    if (bus.address().isEmpty()) {
        std::fputs("tst_windowframe: no dbus-daemon to run a session bus\n", stderr);
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.address().toUtf8());
    QApplication application(argc, argv);
    auto portal = std::make_unique<FakeSettingsPortal>(bus.address());
    TestWindowFrame test;
    test.m_portal = portal.get();
    const int status = QTest::qExec(&test, argc, argv);
    // Reset explicitly so the portal's connection closes while the application still exists; the
    // bus goes when main returns.
    portal.reset();
    return status;
}

#include "tst_windowframe.moc"

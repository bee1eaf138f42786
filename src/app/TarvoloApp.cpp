#include "app/TarvoloApp.h"

#include "window/ContentView.h"

#include <QGuiApplication>
#include <QIcon>
#include <QKeySequence>
#include <QShortcut>

namespace app {

window::ContentView* TarvoloApp::openWindow()
{
    auto* window = new window::ContentView; // owned by the desktop's window list; deleted when closed
    window->setAttribute(Qt::WA_DeleteOnClose);
    // No title text of its own.
    window->setWindowTitle(QString());
    auto* newWindow = new QShortcut(QKeySequence::New, window);
    connect(newWindow, &QShortcut::activated, this, &TarvoloApp::openWindow);
    window->show();
    return window;
}

void TarvoloApp::describeApplication()
{
    QGuiApplication::setApplicationName(QStringLiteral("Tarvolo"));
    QGuiApplication::setApplicationVersion(QStringLiteral(TARVOLO_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(TARVOLO_APP_ID));
    // The installed icon, for window managers that take it from the window rather than the
    // desktop entry; nothing is shown where the icon is not installed.
    if (qGuiApp)
        QGuiApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral(TARVOLO_APP_ID)));
}

} // namespace app

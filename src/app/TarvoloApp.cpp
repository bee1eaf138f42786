// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TarvoloApp.h"

#include "window/ContentView.h"
#include "window/FirstUse.h"
#include "window/WindowFrame.h"

#include <QApplication>
#include <QIcon>
#include <QKeySequence>
#include <QShortcut>

namespace app {

namespace {

constexpr int kExitUsage = 2;

QString usage()
{
    return QStringLiteral("Usage: tarvolo [FILE...]\n"
                          "       tarvolo -h | --help\n"
                          "       tarvolo -v | --version\n"
                          "\n"
                          "Opens the Tarvolo window with the files listed, in the order given, as if they\n"
                          "had been dropped on it. Relative paths are taken against the current folder;\n"
                          "put -- before names that start with -.\n");
}

// The desktop's keys for a standard action, and the one named in the manual on every desktop.
QList<QKeySequence> keysFor(QKeySequence::StandardKey action, const QKeySequence& always)
{
    QList<QKeySequence> keys = QKeySequence::keyBindings(action);
    if (!keys.contains(always))
        keys.append(always);
    return keys;
}

QShortcut* shortcut(const QList<QKeySequence>& keys, QWidget* window)
{
    auto* shortcut = new QShortcut(window);
    shortcut->setKeys(keys);
    return shortcut;
}

} // namespace

window::ContentView* TarvoloApp::openWindow(const QList<platform::DropItem>& files)
{
    auto* window = new window::ContentView; // owned by the desktop's window list; deleted when closed
    window->setAttribute(Qt::WA_DeleteOnClose);
    // No title text of its own; task bars and window lists still name it "Tarvolo", the program.
    window->setWindowTitle(QString());
    // The hidden title bar: drawn by the window itself, buttons over its top corners.
    window::WindowFrame::install(*window);
    connect(shortcut(keysFor(QKeySequence::New, Qt::CTRL | Qt::Key_N), window), &QShortcut::activated, this,
            [this] { openWindow(); });
    connect(shortcut(keysFor(QKeySequence::Close, Qt::CTRL | Qt::Key_W), window), &QShortcut::activated,
            window, &QWidget::close);
    connect(shortcut(keysFor(QKeySequence::Quit, Qt::CTRL | Qt::Key_Q), window), &QShortcut::activated, this,
            &TarvoloApp::quit);
    // The window is its content alone, 500 x 700, with no frame of the desktop's around it (the
    // shadow GNOME's windows have lies outside the window's geometry): it fits a 1366 x 768 screen
    // under GNOME's top bar (736 left) or above a 44-pixel panel (724). On a smaller work area the
    // desktops keep its top, where its buttons are and by which it moves, on the screen.
    window->show();
    window::prepareFirstUseAfterFirstFrame(*window);
    window->takeFiles(files);
    return window;
}

TarvoloApp::CommandLine TarvoloApp::parseCommandLine(const QList<QByteArray>& arguments)
{
    CommandLine line;
    bool options = true;
    for (const QByteArray& argument : arguments) {
        if (options && argument == "--") {
            options = false;
        } else if (options && (argument == "-h" || argument == "--help")) {
            return {.files = {}, .exitStatus = 0, .output = usage()};
        } else if (options && (argument == "-v" || argument == "--version")) {
            return {.files = {}, .exitStatus = 0, .output = QStringLiteral("tarvolo " TARVOLO_VERSION "\n")};
        } else if (options && argument.size() > 1 && argument.startsWith('-')) {
            return {.files = {},
                    .exitStatus = kExitUsage,
                    .output = QStringLiteral("tarvolo: unknown option ") + QString::fromLocal8Bit(argument) +
                              QStringLiteral("\n\n") + usage()};
        } else {
            line.files.append(argument);
        }
    }
    return line;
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

void TarvoloApp::quit()
{
    QApplication::closeAllWindows();
    QCoreApplication::quit();
}

} // namespace app

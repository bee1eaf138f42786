// SPDX-License-Identifier: GPL-3.0-or-later
// Opens the real Tarvolo window, optionally with files already listed, and saves what the display
// shows of it. scripts/screenshots runs it under Xvfb to regenerate the pictures in docs/screenshots.
//
//     tarvolo_window_screenshot [--merge-complete] OUTPUT.png [FILE...]
//
// The files are listed as if they had been dropped; only the drop itself is skipped. With
// --merge-complete the window shows the alert of a successful merge.

#include "app/TarvoloApp.h"
#include "window/ContentView.h"

#include <QApplication>
#include <QFileInfo>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include <cstdio>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::TarvoloApp::describeApplication();
    QStringList args = QCoreApplication::arguments().mid(1);
    const bool mergeComplete = !args.isEmpty() && args.first() == QStringLiteral("--merge-complete");
    if (mergeComplete)
        args.removeFirst();
    if (args.isEmpty()) {
        std::fputs("usage: tarvolo_window_screenshot [--merge-complete] OUTPUT.png [FILE...]\n", stderr);
        return 2;
    }

    app::TarvoloApp tarvolo;
    window::ContentView* window = tarvolo.openWindow();
    QList<QUrl> files;
    for (const QString& file : args.mid(1))
        files.append(QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()));
    if (!files.isEmpty())
        window->state().setDroppedFiles(files);
    if (mergeComplete)
        window->state().setShowInfoToast(true);

    if (!QTest::qWaitForWindowExposed(window)) {
        std::fputs("tarvolo_window_screenshot: the window was never shown\n", stderr);
        return 1;
    }
    // Let the layout and the first paint settle before reading the screen back.
    QTest::qWait(300);
    const QPixmap shot = window->screen()->grabWindow(window->winId());
    if (shot.isNull() || !shot.save(args.first())) {
        std::fprintf(stderr, "tarvolo_window_screenshot: could not write %s\n", qPrintable(args.first()));
        return 1;
    }
    return 0;
}

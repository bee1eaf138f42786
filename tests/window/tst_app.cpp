// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TarvoloApp.h"
#include "window/ContentView.h"
#include "window/NoticeArea.h"

#include <QApplication>
#include <QTest>

namespace {

// Windows that were closed are hidden, so they drop out of this list at once, even before they are
// deleted.
QList<window::ContentView*> openWindows()
{
    QList<window::ContentView*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<window::ContentView*>(widget); view && view->isVisible())
            windows.append(view);
    }
    return windows;
}

} // namespace

class TestApp final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        // Runs after each test function, so no window left by one test is counted by the next.
        for (window::ContentView* window : openWindows())
            window->close();
        // QTRY_VERIFY keeps processing events until the list is empty or it times out.
        QTRY_VERIFY(openWindows().isEmpty());
    }

    void startOpensOneUntitledWindowWithFreshState()
    {
        // describeApplication is static and is called before any TarvoloApp exists; the checks
        // below read what it set on the Qt application.
        app::TarvoloApp::describeApplication();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(TARVOLO_APP_ID));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tarvolo"));

        app::TarvoloApp app;
        window::ContentView* window = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(openWindows().size(), 1);
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), QString());
        // The first window always opens at 500 by 700, which the layout tests also rely on.
        QCOMPARE(window->size(), QSize(500, 700));
        QVERIFY(window->state().droppedFiles().isEmpty());
        QCOMPARE(window->state().saveFolder(), std::nullopt);
        // With no save folder chosen, the notice names Downloads.
        QVERIFY(window->findChild<window::NoticeArea*>()->text().contains(QStringLiteral("\"Downloads\"")));
    }

    void theNewWindowShortcutOpensAWindowWithItsOwnState()
    {
        app::TarvoloApp app;
        window::ContentView* first = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        first->state().setSaveFolder(QUrl::fromLocalFile(QStringLiteral("/Users/a/Notes")));
        first->state().setDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/work/a.md"))});

        // Ctrl+N reaches the active window, which is why first was made active above; the count is
        // polled because the new window comes up through the event loop.
        QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(openWindows().size(), 2);
        // The order of openWindows is not relied on: the new window is whichever of the two is not
        // first.
        window::ContentView* second =
            openWindows().at(0) == first ? openWindows().at(1) : openWindows().at(0);
        // The folder and file set on first before the shortcut must not show up in the new
        // window's state.
        QVERIFY(&second->state() != &first->state());
        QCOMPARE(second->state().saveFolder(), std::nullopt);
        QVERIFY(second->state().droppedFiles().isEmpty());
        QCOMPARE(first->state().droppedFiles().size(), 1);

        // A closed window goes away with its state.
        QPointer<window::ContentView> closing(second);
        // QPointer turns null only once the widget is deleted, so the check below proves the
        // window is destroyed, not just hidden.
        second->close();
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(openWindows().size(), 1);
    }

    // Ctrl+W closes the window it is pressed in, Ctrl+Q every window.
    void closeAndQuitShortcuts()
    {
        app::TarvoloApp app;
        window::ContentView* first = app.openWindow();
        window::ContentView* second = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(second));
        // second is made active so that Ctrl+W reaches it and not first.
        second->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(second));
        QPointer<window::ContentView> closing(second);
        QTest::keyClick(second, Qt::Key_W, Qt::ControlModifier);
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(openWindows(), QList<window::ContentView*>{first});

        // A fresh second window, so Ctrl+Q has more than the window it is pressed in to close.
        app.openWindow();
        QTRY_COMPARE(openWindows().size(), 2);
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        QTest::keyClick(first, Qt::Key_Q, Qt::ControlModifier);
        QTRY_VERIFY(openWindows().isEmpty());
    }

    // The files handed to a new window are taken as a drop of them.
    void aWindowOpensWithFiles()
    {
        app::TarvoloApp app;
        // Three paths, the last repeating the first, with b.png relative to /w. The listed files
        // keep the duplicate, while b.png is left out and named in the alert.
        const QList<platform::DropItem> files = platform::DropItem::fromPaths(
            {QByteArrayLiteral("/w/a.md"), QByteArrayLiteral("b.png"), QByteArrayLiteral("/w/a.md")},
            QByteArrayLiteral("/w"));
        window::ContentView* window = app.openWindow(files);
        const QUrl a = QUrl::fromLocalFile(QStringLiteral("/w/a.md"));
        // Polled, since the files are taken as a drop only after the window has opened.
        QTRY_COMPARE(window->state().droppedFiles(), (QList<QUrl>{a, a}));
        QTRY_VERIFY(window->state().showAlert());
        QCOMPARE(window->state().alertMessage(), QStringLiteral("Unsupported files:\nb.png"));
    }

    void readsTheCommandLine_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QStringList>("files");
        // -1 stands for no exit status at all; value_or(-1) maps a parse result without one onto
        // this column.
        QTest::addColumn<int>("status"); // -1: the window opens
        QTest::addColumn<QString>("output");
        QTest::newRow("none") << QStringList() << QStringList() << -1 << QString();
        // A lone "-" is taken as a file name, not as an option.
        QTest::newRow("files") << QStringList{QStringLiteral("a.md"), QStringLiteral("/b/c.py"),
                                              QStringLiteral("-")}
                               << QStringList{QStringLiteral("a.md"), QStringLiteral("/b/c.py"),
                                              QStringLiteral("-")}
                               << -1 << QString();
        // The first "--" ends the options: "-x.md" after it is a file, and so is a second "--".
        QTest::newRow("after --") << QStringList{QStringLiteral("--"), QStringLiteral("-x.md"),
                                                 QStringLiteral("--")}
                                  << QStringList{QStringLiteral("-x.md"), QStringLiteral("--")} << -1
                                  << QString();
        // --help wins even after a file: no files are returned, the status is 0 and the output
        // begins with the usage line.
        QTest::newRow("help") << QStringList{QStringLiteral("a.md"), QStringLiteral("--help")}
                              << QStringList() << 0 << QStringLiteral("Usage: tarvolo [FILE...]");
        // "-v" is accepted as the short form; the expected line is "tarvolo " joined with
        // TARVOLO_VERSION at compile time.
        QTest::newRow("version") << QStringList{QStringLiteral("-v")} << QStringList() << 0
                                 << QStringLiteral("tarvolo " TARVOLO_VERSION);
        // An unknown option gives status 2, no files and a message naming it.
        QTest::newRow("unknown option") << QStringList{QStringLiteral("--merge")} << QStringList() << 2
                                        << QStringLiteral("tarvolo: unknown option --merge");
    }

    void readsTheCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QStringList, files);
        QFETCH(int, status);
        QFETCH(QString, output);
        // parseCommandLine takes raw bytes, as argv gives them, so each argument is encoded as
        // UTF-8 first.
        QList<QByteArray> bytes;
        for (const QString& argument : arguments)
            bytes.append(argument.toUtf8());
        const app::TarvoloApp::CommandLine line = app::TarvoloApp::parseCommandLine(bytes);
        QCOMPARE(line.exitStatus.value_or(-1), status);
        // Only the start of the output is checked; a row with an empty expected output accepts any
        // output.
        QVERIFY2(line.output.startsWith(output), qPrintable(line.output));
        QStringList parsed;
        for (const QByteArray& file : line.files)
            parsed.append(QString::fromUtf8(file));
        QCOMPARE(parsed, files);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"

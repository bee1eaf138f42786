#include "app/TarvoloApp.h"
#include "window/ContentView.h"
#include "window/NoticeArea.h"

#include <QApplication>
#include <QTest>

namespace {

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
        for (window::ContentView* window : openWindows())
            window->close();
        QTRY_VERIFY(openWindows().isEmpty());
    }

    void startOpensOneUntitledWindowWithFreshState()
    {
        app::TarvoloApp::describeApplication();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(TARVOLO_APP_ID));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tarvolo"));

        app::TarvoloApp app;
        window::ContentView* window = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(openWindows().size(), 1);
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), QString());
        QCOMPARE(window->size(), QSize(500, 700));
        QVERIFY(window->state().droppedFiles().isEmpty());
        QCOMPARE(window->state().saveFolder(), std::nullopt);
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

        QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(openWindows().size(), 2);
        window::ContentView* second = openWindows().at(0) == first ? openWindows().at(1) : openWindows().at(0);
        QVERIFY(&second->state() != &first->state());
        QCOMPARE(second->state().saveFolder(), std::nullopt);
        QVERIFY(second->state().droppedFiles().isEmpty());
        QCOMPARE(first->state().droppedFiles().size(), 1);

        // A closed window goes away with its state.
        QPointer<window::ContentView> closing(second);
        second->close();
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(openWindows().size(), 1);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"

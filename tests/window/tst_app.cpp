#include "app/TarvoloApp.h"
#include "window/ContentView.h"
#include "window/NoticeArea.h"

#include <QApplication>
#include <QTest>

namespace {

QList<ContentView*> openWindows()
{
    QList<ContentView*> windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* view = qobject_cast<ContentView*>(widget); view && view->isVisible())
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
        for (ContentView* window : openWindows())
            window->close();
        QTRY_VERIFY(openWindows().isEmpty());
    }

    void startOpensOneUntitledWindowWithFreshState()
    {
        TarvoloApp::describeApplication();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral(TARVOLO_APP_ID));
        QCOMPARE(QCoreApplication::applicationName(), QStringLiteral("Tarvolo"));

        TarvoloApp app;
        ContentView* window = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QCOMPARE(openWindows().size(), 1);
        QVERIFY(window->isWindow());
        QCOMPARE(window->windowTitle(), QString());
        QCOMPARE(window->size(), QSize(500, 700));
        QVERIFY(window->state().droppedFiles().isEmpty());
        QCOMPARE(window->state().saveFolder(), std::nullopt);
        QVERIFY(window->findChild<NoticeArea*>()->text().contains(QStringLiteral("\"Downloads\"")));
    }

    void theNewWindowShortcutOpensAWindowWithItsOwnState()
    {
        TarvoloApp app;
        ContentView* first = app.openWindow();
        QVERIFY(QTest::qWaitForWindowExposed(first));
        first->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(first));
        first->state().setSaveFolder(QUrl::fromLocalFile(QStringLiteral("/Users/a/Notes")));
        first->state().setDroppedFiles({QUrl::fromLocalFile(QStringLiteral("/work/a.md"))});

        QTest::keyClick(first, Qt::Key_N, Qt::ControlModifier);
        QTRY_COMPARE(openWindows().size(), 2);
        ContentView* second = openWindows().at(0) == first ? openWindows().at(1) : openWindows().at(0);
        QVERIFY(&second->state() != &first->state());
        QCOMPARE(second->state().saveFolder(), std::nullopt);
        QVERIFY(second->state().droppedFiles().isEmpty());
        QCOMPARE(first->state().droppedFiles().size(), 1);

        // A closed window goes away with its state.
        QPointer<ContentView> closing(second);
        second->close();
        QTRY_VERIFY(closing.isNull());
        QCOMPARE(openWindows().size(), 1);
    }
};

QTEST_MAIN(TestApp)
#include "tst_app.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// The alerts as sheets inside their window: placed over it, holding the keyboard whatever is clicked
// meanwhile, drawing their own check mark, and read by screen readers as alerts.
#include "support/TestWindow.h"
#include "window/AlertSheet.h"
#include "window/Alerts.h"
#include "window/ContentView.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QTest>

namespace {

// The window with one file listed, shown as the active one.
struct ShownWindow : support::TestWindow {
    ShownWindow()
        : support::TestWindow({QUrl::fromLocalFile(QStringLiteral("/work/a.md"))})
    {
    }

    bool ready() { return showActive(); }

    window::AlertSheet* alert() { return view.alerts().presented(); }

    QString focusText() const
    {
        auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
        return button ? button->text() : QString();
    }
};

int greenPixels(const QImage& image, const QRect& area)
{
    int count = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.green() > 150 && c.red() < 110 && c.blue() < 140;
        }
    }
    return count;
}

} // namespace

class TestAlertSheet final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Clicks on the window behind the alert, on its empty parts and on its controls, leave the
    // keyboard in the alert; Tab goes round its buttons only; Return then presses the one focused.
    void theKeyboardStaysInTheAlert()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        shown.view.state().setShowInfoToast(true);
        window::AlertSheet* alert = shown.alert();
        QVERIFY(alert && alert->isVisible());
        QCOMPARE(shown.focusText(), QStringLiteral("Open Folder"));

        const QWidget* mergeButton = shown.view.findChild<QWidget*>(QStringLiteral("mergeButton"));
        const QPoint onMerge = mergeButton->mapTo(&shown.view, mergeButton->rect().center());
        for (const QPoint at : {QPoint(20, 20), onMerge, QPoint(250, 690)}) {
            QWidget* under = shown.view.childAt(at);
            QVERIFY(under);
            QVERIFY2(!under->acceptDrops(), "a drop behind the alert would be taken");
            QTest::mouseClick(under, Qt::LeftButton, {}, under->mapFrom(&shown.view, at));
            QCOMPARE(shown.focusText(), QStringLiteral("Open Folder"));
        }
        QCOMPARE(shown.view.state().droppedFiles().size(), 1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(shown.focusText(), QStringLiteral("OK"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(shown.focusText(), QStringLiteral("Open Folder"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QCOMPARE(shown.focusText(), QStringLiteral("OK"));
        // The button that had the keyboard gets it back after a click beside the alert.
        QTest::mouseClick(shown.view.childAt(QPoint(20, 20)), Qt::LeftButton);
        QCOMPARE(shown.focusText(), QStringLiteral("OK"));

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QCOMPARE(shown.view.state().showInfoToast(), false);
        QVERIFY(shown.desktop.openedFolders.isEmpty());
        QTRY_VERIFY(!shown.view.findChild<window::AlertSheet*>());
        QVERIFY(shown.view.isAncestorOf(QApplication::focusWidget()) ||
                QApplication::focusWidget() == &shown.view);
    }

    // Escape is the cancel button; Ctrl+O adds no files behind an alert.
    void escapeDismissesAndShortcutsWait()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        shown.view.state().setAlertMessage(QStringLiteral("Unsupported files:\nlogo.png"));
        shown.view.state().setShowAlert(true);
        QVERIFY(shown.alert());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(shown.desktop.fileDialogRuns, 0);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QCOMPARE(shown.view.state().showAlert(), false);
        QCOMPARE(shown.view.state().alertMessage(), QStringLiteral("Unsupported files:\nlogo.png"));
        QTRY_VERIFY(!shown.alert());
        QTest::keyClick(&shown.view, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(shown.desktop.fileDialogRuns, 1);
    }

    // The title is on the alert, with a check mark of its own drawing before "Merge Complete" and
    // none before "Error"; the whole alert lies inside the window, the window dimmed around it.
    void theTitleAndItsCheckMarkAreDrawn()
    {
        ShownWindow shown;
        QVERIFY(shown.ready());
        shown.view.state().setShowInfoToast(true);
        window::AlertSheet* alert = shown.alert();
        QVERIFY(alert);
        QVERIFY(shown.view.rect().contains(QRect(alert->mapTo(&shown.view, QPoint()), alert->size())));
        const QImage done = alert->grab().toImage();
        const QRect titleLine(0, 0, alert->width() / 2, 44);
        QVERIFY(greenPixels(done, titleLine) > 40);

        const QImage window = shown.view.grab().toImage();
        QVERIFY(window.pixelColor(5, 5).red() < 30); // the background, dimmed

        alert->buttons().constLast()->click();
        shown.view.state().setAlertMessage(QStringLiteral("No files were dropped."));
        shown.view.state().setShowAlert(true);
        QTRY_VERIFY(shown.alert() && shown.alert()->objectName() == QLatin1String("errorAlert"));
        QCOMPARE(greenPixels(shown.alert()->grab().toImage(), titleLine), 0);
    }

    // Read as an alert named by its title (without the check mark, which readers would name as a
    // symbol first), holding its message and its buttons in order.
    void screenReadersSeeAnAlert_data()
    {
        QTest::addColumn<bool>("mergeComplete");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("buttons");
        QTest::newRow("merge complete")
            << true << QStringLiteral("Merge Complete")
            << QStringLiteral("The merged file has been created in Downloads and copied to the clipboard!")
            << QStringList{QStringLiteral("Open Folder"), QStringLiteral("OK")};
        QTest::newRow("error") << false << QStringLiteral("Error")
                               << QStringLiteral("Unsupported files:\nlogo.png")
                               << QStringList{QStringLiteral("OK")};
    }

    void screenReadersSeeAnAlert()
    {
        QFETCH(bool, mergeComplete);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QStringList, buttons);
        ShownWindow shown;
        QVERIFY(shown.ready());
        if (mergeComplete) {
            shown.view.state().setShowInfoToast(true);
        } else {
            shown.view.state().setAlertMessage(message);
            shown.view.state().setShowAlert(true);
        }
        QAccessibleInterface* alert = QAccessible::queryAccessibleInterface(shown.alert());
        QVERIFY(alert);
        QCOMPARE(alert->role(), QAccessible::AlertMessage);
        QCOMPARE(alert->text(QAccessible::Name), title);
        QStringList texts;
        QStringList pushButtons;
        for (int i = 0; i < alert->childCount(); ++i) {
            QAccessibleInterface* child = alert->child(i);
            if (child->role() == QAccessible::StaticText)
                texts.append(child->text(QAccessible::Name));
            else if (child->role() == QAccessible::PushButton)
                pushButtons.append(child->text(QAccessible::Name));
        }
        QCOMPARE(texts, QStringList{message});
        QCOMPARE(pushButtons, buttons);
        // The frame around it is still "Tarvolo", and the alert lies inside it.
        QCOMPARE(alert->parent()->parent()->text(QAccessible::Name), QStringLiteral("Tarvolo"));
    }
};

QTEST_MAIN(TestAlertSheet)
#include "tst_alertsheet.moc"

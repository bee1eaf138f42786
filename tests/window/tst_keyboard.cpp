// SPDX-License-Identifier: GPL-3.0-or-later
// The window without a mouse: Tab order, the focus ring that only the keyboard shows, buttons
// pressed with Space and Return, files added with Ctrl+O and Ctrl+V, and what screen readers see.

#include "intake/FileList.h"
#include "style/Theme.h"
#include "support/TestWindow.h"
#include "window/ContentView.h"
#include "window/NoticeArea.h"
#include "window/PillButton.h"
#include "window/RoundedDropZone.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QTest>

using intake::FileList;
using window::ContentView;
using window::NoticeArea;
using window::PillButton;
using window::RoundedDropZone;

namespace {

QUrl file(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/work/k/") + name);
}

// Pixels of the focus ring's colour in the image.
int ringPixels(const QImage& image)
{
    const QColor ring = style::focusRing();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ring.red()) < 12 && std::abs(c.green() - ring.green()) < 12 &&
                std::abs(c.blue() - ring.blue()) < 12)
                ++count;
        }
    }
    return count;
}

QString focusName()
{
    QWidget* focus = QApplication::focusWidget();
    return focus ? focus->objectName() : QString();
}

} // namespace

class TestKeyboard final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Nothing is focused in a new window, so it looks exactly as without the keyboard; Tab brings
    // a ring to the control it reaches, and once the focus goes back to the window the pixels are
    // those of the start again.
    void theRingShowsOnlyWithKeyboardFocus()
    {
        support::TestWindow shown({file(QStringLiteral("a.md"))});
        QVERIFY(shown.showActive());
        QCOMPARE(QApplication::focusWidget(), &shown.view);
        const QImage start = shown.view.grab().toImage();
        QCOMPARE(ringPixels(start), 0);

        // A click presses a button without focusing it.
        QTest::mouseClick(shown.part<window::PillButton>("changeSaveFolderButton"), Qt::LeftButton);
        QCOMPARE(shown.desktop.pickerRuns, 1);
        QCOMPARE(QApplication::focusWidget(), &shown.view);

        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("fileList"));
        QVERIFY(shown.part<intake::FileList>("fileList")->showsFocus());
        QVERIFY(ringPixels(shown.view.grab().toImage()) > 100);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        auto* merge = shown.part<window::PillButton>("mergeButton");
        QVERIFY(merge->showsFocusRing());
        const QImage ringed = merge->grab().toImage();
        QVERIFY(ringPixels(ringed) > 50);
        // The ring lies along the label's edge, inside it, not across its text.
        const QPoint middle(ringed.width() / 2, ringed.height() / 2);
        QCOMPARE(ringPixels(ringed.copy(QRect(middle - QPoint(20, 4), QSize(40, 8)))), 0);

        shown.view.setFocus(Qt::MouseFocusReason);
        QCOMPARE(shown.view.grab().toImage(), start);
    }

    // Tab and Shift+Tab go through the controls in layout order, around and back.
    void tabFollowsTheLayout()
    {
        support::TestWindow shown({file(QStringLiteral("a.md")), file(QStringLiteral("b.md"))});
        QVERIFY(shown.showActive());
        const QStringList order{QStringLiteral("fileList"), QStringLiteral("mergeButton"),
                                QStringLiteral("clearAllButton"), QStringLiteral("changeSaveFolderButton")};
        for (int i = 0; i < 2 * order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusName(), order.at(i % order.size()));
        }
        for (int i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusName(), order.at(i));
        }

        // With the list empty, only the save folder button is left to reach.
        shown.view.clearAll();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("changeSaveFolderButton"));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("changeSaveFolderButton"));
    }

    void spaceAndReturnPressTheFocusedButton()
    {
        support::TestWindow shown({file(QStringLiteral("a.md"))});
        QVERIFY(shown.showActive());
        auto* change = shown.part<window::PillButton>("changeSaveFolderButton");
        change->setFocus(Qt::TabFocusReason);
        QTest::keyClick(change, Qt::Key_Space);
        QCOMPARE(shown.desktop.pickerRuns, 1);
        QTest::keyClick(change, Qt::Key_Return);
        QTest::keyClick(change, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(shown.desktop.pickerRuns, 3);

        auto* clear = shown.part<window::PillButton>("clearAllButton");
        clear->setFocus(Qt::TabFocusReason);
        QTest::keyClick(clear, Qt::Key_Return);
        QVERIFY(shown.view.state().droppedFiles().isEmpty());
    }

    // Ctrl+O and Ctrl+V take files exactly as a drop does: order kept, duplicates listed twice, the
    // refused ones named in the "Error" alert.
    void ctrlOAndCtrlVAddFilesAsADrop()
    {
        support::TestWindow shown;
        QVERIFY(shown.showActive());
        shown.desktop.fileAnswers.push_back(
            {file(QStringLiteral("a.md")), file(QStringLiteral("logo.png")), file(QStringLiteral("a.md"))});
        QTest::keyClick(&shown.view, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(shown.desktop.fileDialogRuns, 1);
        QTRY_COMPARE(shown.view.state().droppedFiles(),
                     (QList<QUrl>{file(QStringLiteral("a.md")), file(QStringLiteral("a.md"))}));
        QTRY_VERIFY(shown.view.state().showAlert());
        QCOMPARE(shown.view.state().alertMessage(), QStringLiteral("Unsupported files:\nlogo.png"));
        shown.view.state().setShowAlert(false);
        QVERIFY(shown.showActive());

        // A cancelled dialog changes nothing.
        QTest::keyClick(&shown.view, Qt::Key_O, Qt::ControlModifier);
        QCOMPARE(shown.desktop.fileDialogRuns, 2);

        shown.desktop.copied.setData(QStringLiteral("text/uri-list"),
                                     QByteArray("file:///work/k/b.py\r\nfile:///work/k/c.zip\r\n"));
        QTest::keyClick(&shown.view, Qt::Key_V, Qt::ControlModifier);
        QTRY_COMPARE(shown.view.state().droppedFiles().size(), 3);
        QCOMPARE(shown.desktop.fileDialogRuns, 2);
        QCOMPARE(shown.view.state().droppedFiles().last(), file(QStringLiteral("b.py")));
        QTRY_VERIFY(shown.view.state().showAlert());
        QCOMPARE(shown.view.state().alertMessage(), QStringLiteral("Unsupported files:\nc.zip"));
    }

    // The frame is "Tarvolo"; the drop zone reads its caption and how to add files without
    // dragging; the save location can be read as text.
    void screenReadersSeeTheWindow()
    {
        support::TestWindow shown;
        QVERIFY(shown.showActive());
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&shown.view);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Tarvolo"));
        QCOMPARE(shown.view.windowTitle(), QString());

        QAccessibleInterface* zone =
            QAccessible::queryAccessibleInterface(shown.part<window::RoundedDropZone>("dropZone"));
        QCOMPARE(zone->role(), QAccessible::StaticText);
        QCOMPARE(zone->text(QAccessible::Name), QStringLiteral("Drag & Drop files"));
        QVERIFY(zone->text(QAccessible::Description).contains(QStringLiteral("Ctrl+O")));
        QVERIFY(zone->text(QAccessible::Description).contains(QStringLiteral("Ctrl+V")));
        shown.view.state().setDroppedFiles({file(QStringLiteral("a.md"))});
        QCOMPARE(zone->text(QAccessible::Name), QStringLiteral("Files ready to merge"));

        QAccessibleInterface* notice =
            QAccessible::queryAccessibleInterface(shown.part<QLabel>("saveLocation"));
        QAccessibleTextInterface* text = notice->textInterface();
        QVERIFY(text);
        const QString expected = shown.part<window::NoticeArea>("noticeArea")->text();
        QCOMPARE(text->text(0, text->characterCount()), expected);
        int start = 0;
        int end = 0;
        QCOMPARE(text->textAtOffset(0, QAccessible::LineBoundary, &start, &end).trimmed(),
                 QStringLiteral("The current save location is \"Downloads\"."));

        for (const char* name : {"mergeButton", "clearAllButton", "changeSaveFolderButton"}) {
            QAccessibleInterface* button =
                QAccessible::queryAccessibleInterface(shown.part<window::PillButton>(name));
            QCOMPARE(button->role(), QAccessible::Button);
            QVERIFY(
                button->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
        }
    }
};

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"

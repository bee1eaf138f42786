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
#include <QCompleter>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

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
        QCOMPARE(focusName(), QStringLiteral("dropZone"));
        QVERIFY(shown.part<RoundedDropZone>("dropZone")->showsFocusRing());
        QVERIFY(ringPixels(shown.part<RoundedDropZone>("dropZone")->grab().toImage()) > 100);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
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
        const QStringList order{QStringLiteral("dropZone"), QStringLiteral("fileList"),
                                QStringLiteral("mergeButton"), QStringLiteral("clearAllButton"),
                                QStringLiteral("changeSaveFolderButton")};
        for (int i = 0; i < 2 * order.size(); ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusName(), order.at(i % order.size()));
        }
        for (int i = order.size() - 2; i >= 0; --i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QCOMPARE(focusName(), order.at(i));
        }

        // With the list empty, the drop zone and the save folder button are left to reach.
        shown.view.clearAll();
        for (const char* name : {"changeSaveFolderButton", "dropZone", "changeSaveFolderButton"}) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QCOMPARE(focusName(), QString::fromLatin1(name));
        }
    }

    // The drop zone is the keyboard's way in: Return, Enter and Space there open the file dialog,
    // whose files are taken as a drop's; so does a screen reader's press.
    void theDropZoneChoosesFiles()
    {
        support::TestWindow shown;
        QVERIFY(shown.showActive());
        auto* zone = shown.part<RoundedDropZone>("dropZone");
        QTest::keyClick(&shown.view, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), zone);
        shown.desktop.fileAnswers.push_back({file(QStringLiteral("a.md"))});
        QTest::keyClick(zone, Qt::Key_Return);
        QTRY_COMPARE(shown.view.state().droppedFiles(), QList<QUrl>{file(QStringLiteral("a.md"))});
        QTest::keyClick(zone, Qt::Key_Space);
        QTest::keyClick(zone, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(shown.desktop.fileDialogRuns, 3);
        // With a modifier it is no press.
        QTest::keyClick(zone, Qt::Key_Space, Qt::ShiftModifier);
        QCOMPARE(shown.desktop.fileDialogRuns, 3);

        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(zone);
        QCOMPARE(button->role(), QAccessible::Button);
        button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(shown.desktop.fileDialogRuns, 4);
    }

    // The file dialog and the folder picker have no completer popup under their path fields (with
    // a screen reader it could leave speech dead), and a path typed there is still taken.
    void dialogsTakeATypedPathWithoutCompleter_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::newRow("file dialog") << false;
        QTest::newRow("folder picker") << true;
    }

    void dialogsTakeATypedPathWithoutCompleter()
    {
        QFETCH(bool, folder);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString chosen = dir.filePath(folder ? QStringLiteral("notes") : QStringLiteral("a.md"));
        QVERIFY(folder ? QDir().mkdir(chosen) : QFile(chosen).open(QIODevice::WriteOnly));

        int completers = -1;
        bool typed = false;
        // Types the path into the dialog once it is up, and confirms it with Return.
        std::function<void()> typeWhenShown = [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            QLineEdit* field =
                dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
            if (!field || !field->isVisible()) {
                QTimer::singleShot(20, typeWhenShown);
                return;
            }
            completers = 0;
            for (QLineEdit* edit : dialog->findChildren<QLineEdit*>())
                completers += edit->completer() ? 1 : 0;
            field->setText(chosen);
            QTest::keyClick(field, Qt::Key_Return);
            typed = true;
        };
        QTimer::singleShot(0, typeWhenShown);

        platform::Desktop& desktop = platform::Desktop::system();
        const QUrl expected = QUrl::fromLocalFile(chosen);
        if (folder) {
            const platform::Desktop::FolderChoice choice = desktop.pickFolder(nullptr);
            QVERIFY(choice.confirmed);
            QCOMPARE(choice.folder, std::optional<QUrl>(expected));
        } else {
            QCOMPARE(desktop.pickFiles(nullptr), QList<QUrl>{expected});
        }
        QVERIFY(typed);
        QCOMPARE(completers, 0);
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
        shown.view.activateWindow();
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

    // The frame is "Tarvolo"; the drop zone is a button read with its caption and how to add files
    // without dragging; the save location can be read as text.
    void screenReadersSeeTheWindow()
    {
        support::TestWindow shown;
        QVERIFY(shown.showActive());
        QAccessibleInterface* frame = QAccessible::queryAccessibleInterface(&shown.view);
        QCOMPARE(frame->role(), QAccessible::Window);
        QCOMPARE(frame->text(QAccessible::Name), QStringLiteral("Tarvolo"));
        QCOMPARE(shown.view.windowTitle(), QString());

        // While the window is empty, it says how to add files without dragging.
        QVERIFY(frame->text(QAccessible::Description).contains(QStringLiteral("Ctrl+O")));

        QAccessibleInterface* zone =
            QAccessible::queryAccessibleInterface(shown.part<window::RoundedDropZone>("dropZone"));
        QCOMPARE(zone->role(), QAccessible::Button);
        QVERIFY(zone->state().focusable);
        QCOMPARE(zone->text(QAccessible::Name), QStringLiteral("Drag & Drop files"));
        for (const QString& key :
             {QStringLiteral("Return"), QStringLiteral("Ctrl+O"), QStringLiteral("Ctrl+V")})
            QVERIFY2(zone->text(QAccessible::Description).contains(key), qPrintable(key));
        shown.view.state().setDroppedFiles({file(QStringLiteral("a.md"))});
        QCOMPARE(zone->text(QAccessible::Name), QStringLiteral("Files ready to merge"));
        QCOMPARE(frame->text(QAccessible::Description), QString());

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

        // The save folder button says where merged files go now, as a full path.
        QAccessibleInterface* change =
            QAccessible::queryAccessibleInterface(shown.part<window::PillButton>("changeSaveFolderButton"));
        shown.view.state().setSaveFolder(QUrl::fromLocalFile(QStringLiteral("/work/out/Notes")));
        QCOMPARE(change->text(QAccessible::Description),
                 QStringLiteral("Merged files are saved in /work/out/Notes."));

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

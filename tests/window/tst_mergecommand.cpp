// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/BlockedExtensions.h"
#include "merge/MergeManager.h"
#include "support/FakeDesktop.h"
#include "support/Files.h"
#include "support/SandboxHome.h"
#include "support/TestWindow.h"
#include "window/AlertSheet.h"
#include "window/Alerts.h"
#include "window/ButtonRow.h"
#include "window/ContentView.h"
#include "window/MergeCommand.h"
#include "window/PillButton.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QTest>

using support::FakeDesktop;
using support::readAll;
using support::writeFile;

namespace {

// Collects each button's label so a test can compare both the set of buttons and their order in
// one comparison.
QStringList buttonTexts(const window::AlertSheet& box)
{
    // In the order the alert was given them.
    QStringList texts;
    for (QAbstractButton* button : box.buttons())
        texts.append(button->text());
    return texts;
}

// Finds a button by its visible label and returns null when no label matches; when two buttons
// share a label, the first in the alert's order wins.
QAbstractButton* buttonNamed(const window::AlertSheet& box, const QString& text)
{
    for (QAbstractButton* button : box.buttons()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}

// The system clipboard of this process (the offscreen platform's) behind the real desktop
// services; the file browser only counts, and the folder picker does nothing.
class SystemClipboardDesktop final : public platform::Desktop {
public:
    // With refuse set, answers Unreadable and leaves the clipboard alone, which the alert words as
    // the copy having failed; otherwise it hands the path and the prepared keeper to the real
    // system desktop, so the offscreen clipboard ends up with the real outcome.
    std::optional<platform::Utf8Failure>
    copyFileToClipboard(const QString& path, platform::ClipboardKeeper::Prepared* ready) override
    {
        if (refuse)
            return platform::Utf8Failure::Unreadable;
        return platform::Desktop::system().copyFileToClipboard(path, ready);
    }
    // Counts calls instead of launching a file browser, so tests can check how many times the
    // folder was opened.
    void openFolder(const QUrl&) override { ++openedFolders; }
    FolderChoice pickFolder(QWidget*) override { return {}; }
    QList<QUrl> pickFiles(QWidget*) override { return {}; }
    QList<platform::DropItem> copiedFiles() override { return {}; }

    bool refuse = false; // the clipboard will not take the text
    // Incremented by openFolder; tests read it to check the delayed automatic open and the Open
    // Folder button.
    int openedFolders = 0;
};

} // namespace

// Drives the merge command through a shown window. It presses the real merge button, waits for the
// alert sheet, and checks the window state, the merged file on disk, the clipboard and how often
// the folder opens. The static lastOutputURL is shared across tests, so init clears it first.
class TestMergeCommand final : public QObject {
    Q_OBJECT

    support::SandboxHome m_home;
    // Set once in initTestCase from the sandbox; a merge writes here when no save folder is
    // chosen.
    QString m_downloads;

    // Resolves a name under the sandboxed home, where every test keeps its inputs and its chosen
    // folders.
    QString path(const QString& name) const { return m_home.filePath(name); }

    // Clicks the merge button at its centre, as a user would; the QVERIFY records a failure when
    // the button is hidden, which happens while no files are listed.
    void pressMerge(window::ContentView& view)
    {
        window::PillButton* merge = view.findChild<window::ButtonRow*>()->mergeButton();
        QVERIFY(merge->isVisible());
        QTest::mouseClick(merge, Qt::LeftButton, {}, merge->rect().center());
    }

    // Polls for up to five seconds until the alert currently presented is visible and carries the
    // given object name, then returns it, or null on timeout. The name check matters because
    // alerts queue one after the other, so a different sheet may be up first.
    static window::AlertSheet* waitForAlert(window::ContentView& view, const char* name)
    {
        window::AlertSheet* found = nullptr;
        const auto presented = [&] {
            found = view.alerts().presented();
            return found && found->isVisible() && found->objectName() == QLatin1String(name);
        };
        return QTest::qWaitFor(presented, 5000) ? found : nullptr;
    }

private Q_SLOTS:
    // Runs once before all tests: the sandbox must be valid, use() makes it the home for the
    // process, and in/ and Notes/ are created for inputs and for a chosen save folder.
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // A sandboxed home whose XDG Downloads folder is a folder of the test's own.
        m_downloads = m_home.downloads();
        m_home.use();
        QVERIFY(QDir().mkpath(path(QStringLiteral("in"))));
        QVERIFY(QDir().mkpath(path(QStringLiteral("Notes"))));
    }

    // Runs before each test and each data row, so a check of lastOutputURL can only see the merge
    // that this row made.
    void init() { merge::MergeManager::lastOutputURL.reset(); }

    // Two rows: with no folder chosen, the alert names the Downloads folder; with a chosen folder,
    // that folder's name shows instead.
    void aSuccessCopiesAlertsAndOpensTheFolder_data()
    {
        QTest::addColumn<QString>("chosenFolder"); // empty: none chosen
        QTest::addColumn<QString>("shownName");
        QTest::newRow("Downloads") << QString() << QStringLiteral("Downloads");
        QTest::newRow("chosen folder") << QStringLiteral("Notes") << QStringLiteral("Notes");
    }

    void aSuccessCopiesAlertsAndOpensTheFolder()
    {
        QFETCH(QString, chosenFolder);
        QFETCH(QString, shownName);
        // The folder the merged file must land in: the sandbox Downloads for the empty row,
        // otherwise the chosen folder under home.
        const QString folder = chosenFolder.isEmpty() ? m_downloads : path(chosenFolder);
        QVERIFY(writeFile(path(QStringLiteral("in/a.txt")), "alpha\n"));
        // A second input with multi-byte text and no final newline, so the expected output shows
        // how the merge ends a file that lacks one.
        QVERIFY(writeFile(path(QStringLiteral("in/b.c")), "int x; // \xc3\xa9t\xc3\xa9 \xe2\x9c\x85"));
        const QList<QUrl> files{QUrl::fromLocalFile(path(QStringLiteral("in/a.txt"))),
                                QUrl::fromLocalFile(path(QStringLiteral("in/b.c")))};

        support::TestWindow shown;
        state::WindowState& state = shown.view.state();
        state.setDroppedFiles(files);
        if (!chosenFolder.isEmpty())
            state.setSaveFolder(QUrl::fromLocalFile(folder));
        QVERIFY(shown.show());

        // Started only after the press returns, so it starts no later than the result step;
        // elapsed times at or above a delay are therefore a lower bound that holds.
        QElapsedTimer sinceMerge;
        pressMerge(shown.view);
        sinceMerge.start();
        // The result step runs on a later turn of the event loop.
        QCOMPARE(state.mergeComplete(), false);
        QCOMPARE(state.showInfoToast(), false);
        // Until then the merge holds the list and the folder, under the busy cursor, and a second
        // press starts nothing.
        QVERIFY(state.merging());
        QVERIFY(QGuiApplication::overrideCursor());
        // These changes must not reach the running merge: the list still reads as the dropped
        // files, and the single file counted in the save folder later shows the second press wrote
        // nothing.
        state.setDroppedFiles({});
        state.setSaveFolder(QUrl::fromLocalFile(path(QStringLiteral("in"))));
        QCOMPARE(state.droppedFiles(), files);
        pressMerge(shown.view);

        window::AlertSheet* alert = waitForAlert(shown.view, "mergeCompleteAlert");
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("✅ Merge Complete"));
        QCOMPARE(alert->text(), QStringLiteral("The merged file has been created in ") + shownName +
                                    QStringLiteral(" and copied to the clipboard!"));
        QCOMPARE(buttonTexts(*alert), (QStringList{QStringLiteral("Open Folder"), QStringLiteral("OK")}));
        // OK carries the Cancel role and is also the escape button, so Escape dismisses the alert
        // the same way a click on OK does.
        QCOMPARE(alert->buttonRole(buttonNamed(*alert, QStringLiteral("OK"))),
                 window::AlertSheet::Role::Cancel);
        QCOMPARE(alert->escapeButton(), buttonNamed(*alert, QStringLiteral("OK")));
        // A sheet over the window, centred on it, holding the keyboard on its default button.
        QCOMPARE(alert->window(), &shown.view);
        // The sheet's centre, mapped into window coordinates, may lie at most 2 pixels, x and y
        // together, from the window's centre.
        const QPoint offCentre =
            alert->mapTo(&shown.view, alert->rect().center()) - shown.view.rect().center();
        QVERIFY(offCentre.manhattanLength() <= 2);
        // Open Folder, not OK, holds the keyboard focus.
        QCOMPARE(shown.view.focusWidget(), buttonNamed(*alert, QStringLiteral("Open Folder")));
        // While the alert is up, showInfoToast and mergeComplete are both set, showAlert stays
        // clear, the list is untouched and merging has ended.
        QCOMPARE(state.showInfoToast(), true);
        QCOMPARE(state.mergeComplete(), true);
        QCOMPARE(state.showAlert(), false);
        QCOMPARE(state.droppedFiles(), files);
        QVERIFY(!state.merging());
        // Hidden entries are counted too, so no extra file of any kind may sit beside the output.
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden).size(), 1);

        // The merged file lies in the save folder, and the clipboard holds its text byte for byte.
        QVERIFY(merge::MergeManager::lastOutputURL);
        const QString merged = merge::MergeManager::lastOutputURL->toLocalFile();
        QCOMPARE(QFileInfo(merged).absolutePath(), QFileInfo(folder).absoluteFilePath());
        const QByteArray bytes = readAll(merged);
        // Each input becomes a fenced block: three backticks and the file's name, its bytes, an
        // added newline, a closing fence and a blank line. a.txt already ends in a newline, so it
        // shows two before its fence; b.c had none, so it shows one.
        QCOMPARE(bytes,
                 QByteArray(
                     "```a.txt\nalpha\n\n```\n\n```b.c\nint x; // \xc3\xa9t\xc3\xa9 \xe2\x9c\x85\n```\n\n"));
        // The fake desktop recorded exactly one clipboard write, equal to the file's bytes.
        QCOMPARE(shown.desktop.clipboard.size(), 1);
        QCOMPARE(shown.desktop.clipboard.first(), bytes);
        // The copy ran under the busy cursor, and the cursor is back.
        QCOMPARE(shown.desktop.busyCopies, 1);
        QVERIFY(!QGuiApplication::overrideCursor());

        // Half a second after the result, the folder opens once, the alert still up.
        QTRY_COMPARE(shown.desktop.openedFolders.size(), 1);
        QVERIFY(sinceMerge.elapsed() >= 500);
        QCOMPARE(shown.desktop.openedFolders.first(), QUrl::fromLocalFile(folder));
        QVERIFY(alert->isVisible());

        // "Open Folder" opens it once more and takes the alert down.
        QPointer<window::AlertSheet> gone(alert);
        // Clicking Open Folder clears showInfoToast at once and opens the same folder a second
        // time; the sheet is deleted later, so the QPointer is polled until it turns null.
        QTest::mouseClick(buttonNamed(*alert, QStringLiteral("Open Folder")), Qt::LeftButton);
        QCOMPARE(state.showInfoToast(), false);
        QCOMPARE(shown.desktop.openedFolders.size(), 2);
        QCOMPARE(shown.desktop.openedFolders.last(), QUrl::fromLocalFile(folder));
        QTRY_VERIFY(gone.isNull());

        // Two seconds after the result, mergeComplete is false again.
        QTRY_COMPARE_WITH_TIMEOUT(state.mergeComplete(), false, 5000);
        QVERIFY(sinceMerge.elapsed() >= 2000);
        // Resetting mergeComplete leaves the list in place and opens no further folder.
        QCOMPARE(state.droppedFiles(), files);
        QCOMPARE(shown.desktop.openedFolders.size(), 2);
    }

    // Each row gives an input path, an optional save folder, and the expected message, either in
    // full or as a prefix whose varying rest follows it.
    void aFailureShowsTheEngineMessage_data()
    {
        QTest::addColumn<QString>("input");      // under the home folder; empty: no files
        QTest::addColumn<QString>("saveFolder"); // empty: Downloads
        QTest::addColumn<QString>("message");    // a prefix when it ends in "…"
        QTest::newRow("deleted input")
            << QStringLiteral("in/gone.txt") << QString()
            << QStringLiteral("Failed while copying data for file: gone.txt\nError: …");
        QTest::newRow("folder as input")
            << QStringLiteral("in") << QString()
            << QStringLiteral("Failed while copying data for file: in\nError: …");
        QTest::newRow("deleted save folder")
            << QStringLiteral("in/a.txt") << QStringLiteral("Removed") << QStringLiteral("Cannot open …");
        // With an empty list, the merge still runs when called directly, and the engine answers
        // with its own message.
        QTest::newRow("no files") << QString() << QString() << QStringLiteral("No files were dropped.");
    }

    void aFailureShowsTheEngineMessage()
    {
        QFETCH(QString, input);
        QFETCH(QString, saveFolder);
        QFETCH(QString, message);
        // a.txt exists for the row whose save folder, Removed, is never created; gone.txt is
        // removed in case an earlier run left it, so the deleted-input row really lacks it.
        QVERIFY(writeFile(path(QStringLiteral("in/a.txt")), "alpha\n"));
        QFile::remove(path(QStringLiteral("in/gone.txt")));

        support::TestWindow shown;
        state::WindowState& state = shown.view.state();
        QList<QUrl> files;
        if (!input.isEmpty())
            files.append(QUrl::fromLocalFile(path(input)));
        state.setDroppedFiles(files);
        if (!saveFolder.isEmpty())
            state.setSaveFolder(QUrl::fromLocalFile(path(saveFolder)));
        QVERIFY(shown.show());

        // The button is there only while files are listed; the command itself does not test the list.
        shown.view.mergeFiles();
        window::AlertSheet* alert = waitForAlert(shown.view, "errorAlert");
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("Error"));
        QCOMPARE(buttonTexts(*alert), QStringList{QStringLiteral("OK")});
        QCOMPARE(alert->buttonRole(alert->buttons().first()), window::AlertSheet::Role::Cancel);
        // Plain text format, so file names and error text show as written, with no markup
        // interpreted.
        QCOMPARE(alert->textFormat(), Qt::PlainText);
        QCOMPARE(alert->text(), state.alertMessage());
        // For the row "Cannot open …", which is 13 characters, the message must start with the
        // 12-character "Cannot open " and be longer than 13 characters, so something follows the
        // prefix.
        if (message.endsWith(u'…')) {
            QVERIFY2(state.alertMessage().startsWith(message.chopped(1)), qPrintable(state.alertMessage()));
            QVERIFY(state.alertMessage().size() > message.size());
        } else {
            QCOMPARE(state.alertMessage(), message);
        }
        // A copy failure has exactly two lines, the file line and the Error line, so the error
        // text itself holds no newline.
        if (message.startsWith(QStringLiteral("Failed")))
            QCOMPARE(state.alertMessage().count(u'\n'), 1);
        QCOMPARE(state.showAlert(), true);
        QCOMPARE(state.showInfoToast(), false);
        QCOMPARE(state.mergeComplete(), false);
        // A failure copies nothing, keeps the list, and puts the cursor back.
        QVERIFY(shown.desktop.clipboard.isEmpty());
        QCOMPARE(state.droppedFiles(), files);
        QVERIFY(!QGuiApplication::overrideCursor());

        const QString shownText = state.alertMessage();
        // Dismissing clears showAlert but keeps alertMessage, removes the sheet from the
        // presenter, and opens no folder.
        QTest::mouseClick(alert->buttons().first(), Qt::LeftButton);
        QCOMPARE(state.showAlert(), false);
        QCOMPARE(state.alertMessage(), shownText);
        QVERIFY(!shown.view.alerts().presented());
        QVERIFY(shown.desktop.openedFolders.isEmpty());
    }

    // Calls the result step directly with failure and no message; it must fall back to a fixed
    // text rather than show an empty alert.
    void aMessagelessFailureIsAnUnknownFailure()
    {
        FakeDesktop desktop;
        state::WindowState state{intake::blockedExtensions()};
        window::showMergeResult(state, desktop, false, std::nullopt);
        QCOMPARE(state.alertMessage(), QStringLiteral("Unknown failure."));
        QCOMPARE(state.showAlert(), true);
        QCOMPARE(state.mergeComplete(), false);
    }

    // A merge whose text does not reach the clipboard still succeeds; its alert says so and why, the
    // clipboard keeps what it held, and the folder opens.
    void aTextNotCopiedSaysWhy_data()
    {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<bool>("clipboardRefuses");
        QTest::addColumn<QString>("chosenFolder"); // empty: Downloads
        QTest::addColumn<QString>("message");
        QTest::newRow("Latin-1")
            << QByteArray("caf\xe9 cr\xe8me") << false << QString()
            << QStringLiteral(
                   "The merged file has been created in Downloads. It was not copied to the clipboard: "
                   "it is not UTF-8 text.");
        // The length is given explicitly so that the embedded zero bytes are kept in the array.
        QTest::newRow("UTF-16") << QByteArray("\xff\xfeh\0i\0", 6) << false << QStringLiteral("Notes")
                                << QStringLiteral("The merged file has been created in Notes. It was not "
                                                  "copied to the clipboard: it is not UTF-8 text.");
        // Valid text, but the desktop reports Unreadable, which the alert words as the copy having
        // failed.
        QTest::newRow("clipboard refuses")
            << QByteArray("fine text") << true << QString()
            << QStringLiteral("The merged file has been created in Downloads. It was not copied to the "
                              "clipboard: the copy failed.");
    }

    void aTextNotCopiedSaysWhy()
    {
        QFETCH(QByteArray, input);
        QFETCH(bool, clipboardRefuses);
        QFETCH(QString, chosenFolder);
        QFETCH(QString, message);
        QVERIFY(writeFile(path(QStringLiteral("in/input.txt")), input));
        SystemClipboardDesktop desktop;
        desktop.refuse = clipboardRefuses;
        // A known text is placed on the clipboard first, so the test can show that a skipped copy
        // leaves it there.
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("copied before"));
        // A window over the real offscreen clipboard, not the fake one, so the checks read what
        // the system clipboard actually holds.
        window::ContentView view(desktop);
        view.state().setDroppedFiles({QUrl::fromLocalFile(path(QStringLiteral("in/input.txt")))});
        if (!chosenFolder.isEmpty())
            view.state().setSaveFolder(QUrl::fromLocalFile(path(chosenFolder)));
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        pressMerge(view);

        window::AlertSheet* alert = waitForAlert(view, "mergeCompleteAlert");
        QVERIFY(alert);
        QCOMPARE(alert->windowTitle(), QStringLiteral("✅ Merge Complete"));
        QCOMPARE(alert->text(), message);
        QVERIFY(merge::MergeManager::lastOutputURL);
        // A containment check rather than equality, because the merged file wraps the input in
        // fences.
        QVERIFY(readAll(merge::MergeManager::lastOutputURL->toLocalFile()).contains(input));
        QCOMPARE(clipboard->text(), QStringLiteral("copied before"));
        // The folder still opens once on its own after a skipped copy; OK then closes the alert
        // without opening it again.
        QTRY_COMPARE(desktop.openedFolders, 1);
        QTest::mouseClick(buttonNamed(*alert, QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(view.state().showInfoToast(), false);
        QCOMPARE(desktop.openedFolders, 1);

        // The next merge whose text is copied says so again.
        QVERIFY(writeFile(path(QStringLiteral("in/input.txt")), "now UTF-8 \xe2\x9c\x85"));
        desktop.refuse = false;
        pressMerge(view);
        alert = waitForAlert(view, "mergeCompleteAlert");
        QVERIFY(alert);
        QVERIFY(alert->text().endsWith(QStringLiteral(" and copied to the clipboard!")));
        // The clipboard's plain text data equals the new merged file, byte for byte.
        QCOMPARE(clipboard->mimeData()->data(QStringLiteral("text/plain")),
                 readAll(merge::MergeManager::lastOutputURL->toLocalFile()));
        QTest::mouseClick(buttonNamed(*alert, QStringLiteral("OK")), Qt::LeftButton);
        // Cleared so the next test does not start with this test's data on the process clipboard.
        clipboard->clear();
    }

    // After a successful merge, a failing merge must leave lastOutputURL and the clipboard as they
    // were.
    void aFailureAfterASuccessKeepsTheLastMergedFile()
    {
        QVERIFY(writeFile(path(QStringLiteral("in/a.txt")), "alpha\n"));
        support::TestWindow shown({QUrl::fromLocalFile(path(QStringLiteral("in/a.txt")))});
        QVERIFY(shown.show());

        pressMerge(shown.view);
        window::AlertSheet* done = waitForAlert(shown.view, "mergeCompleteAlert");
        QVERIFY(done);
        const std::optional<QUrl> first = merge::MergeManager::lastOutputURL;
        QVERIFY(first);
        QCOMPARE(shown.desktop.clipboard.size(), 1);
        QTest::mouseClick(buttonNamed(*done, QStringLiteral("OK")), Qt::LeftButton);

        // Removing the only input makes the next merge fail while copying it.
        QVERIFY(QFile::remove(path(QStringLiteral("in/a.txt"))));
        pressMerge(shown.view);
        window::AlertSheet* error = waitForAlert(shown.view, "errorAlert");
        QVERIFY(error);
        QVERIFY(error->text().startsWith(QStringLiteral("Failed while copying data for file: a.txt\n")));
        // The failing merge neither replaces nor clears the last output.
        QCOMPARE(merge::MergeManager::lastOutputURL, first);
        QCOMPARE(shown.desktop.clipboard.size(), 1);
        QTest::mouseClick(error->buttons().first(), Qt::LeftButton);
        QCOMPARE(shown.view.state().showAlert(), false);
    }

    // The row names say what each byte sequence is. The first five are valid UTF-8, including a
    // byte order mark, zero bytes and no bytes at all, and must be copied unchanged. The rest
    // break UTF-8 in different ways and must be refused.
    void theClipboardTakesOnlyWholeValidUtf8_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("copied");
        QTest::newRow("ascii") << QByteArray("```a\nx\n```\n\n") << true;
        QTest::newRow("multibyte") << QByteArray("\xc3\xa9\xe2\x9c\x85\xf0\x9f\x98\x80") << true;
        QTest::newRow("byte order mark kept") << QByteArray("\xef\xbb\xbfx") << true;
        QTest::newRow("NUL bytes") << QByteArray("a\0b", 3) << true;
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("lone 0xFF") << QByteArray("ok \xff") << false;
        QTest::newRow("cut off at the end") << QByteArray("ok \xe2\x9c") << false;
        QTest::newRow("overlong") << QByteArray("\xc0\xaf") << false;
        QTest::newRow("encoded surrogate") << QByteArray("\xed\xa0\x80") << false;
        QTest::newRow("beyond U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    }

    // Points lastOutputURL straight at a written file and calls the copy step on its own, so only
    // the UTF-8 check is exercised, with no merge involved.
    void theClipboardTakesOnlyWholeValidUtf8()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, copied);
        const QString merged = path(QStringLiteral("merged.txt"));
        QVERIFY(writeFile(merged, bytes));
        merge::MergeManager::lastOutputURL = QUrl::fromLocalFile(merged);
        FakeDesktop desktop;
        using Copy = state::WindowState::ClipboardCopy;
        // Copied for the valid rows, NotUtf8 for the rest; on NotUtf8 nothing reaches the fake
        // clipboard.
        QCOMPARE(window::copyMergedToClipboard(desktop), copied ? Copy::Copied : Copy::NotUtf8);
        QCOMPARE(desktop.clipboard.size(), copied ? 1 : 0);
        if (copied)
            QCOMPARE(desktop.clipboard.first(), bytes);
        // The busy cursor is counted for each copy attempt, refused ones included, and it is
        // released afterwards.
        QCOMPARE(desktop.busyCopies, 1);
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    // The clipboard of the system, after real clicks: a merged file larger than the pieces it is
    // read in, with a multi-byte character across each of the first piece borders, is served as
    // exactly its bytes under both text types, from one array; a merge that is not valid UTF-8
    // then leaves those bytes where they are. A file of a few pieces is read and checked in one
    // pass; one with megabytes more is checked first and then copied on a thread of its own, which
    // a reader of the clipboard may have to wait for.
    void theSystemClipboardHoldsExactlyTheMergedBytes_data()
    {
        QTest::addColumn<qsizetype>("more"); // bytes of text after the borders
        QTest::newRow("read in one pass") << qsizetype(0);
        // Eight mebibytes of extra lines after the three borders.
        QTest::newRow("checked, then copied") << qsizetype(8 * 1024 * 1024);
    }

    void theSystemClipboardHoldsExactlyTheMergedBytes()
    {
        QFETCH(qsizetype, more);
        // The piece size the border arithmetic below aims at: 262144 bytes.
        constexpr qsizetype kPiece = 256 * 1024;
        const QByteArray header = "```big.txt\n";
        const QByteArray characters[] = {"\xc3\xa9", "\xe2\x9c\x85", "\xf0\x9f\x98\x80"};
        QByteArray content;
        for (int border = 1; border <= 3; ++border) {
            // A four-byte character with 1, 2 and 3 of its bytes before a border, and other
            // characters on the way.
            while (header.size() + content.size() < border * kPiece - border - 64)
                content += characters[content.size() % 3] + "text ";
            // Pads with 'a' so that header plus content is exactly border * kPiece - border bytes.
            // The loop above stops at most a few bytes past a mark 64 short of that, so this count
            // is never negative.
            content += QByteArray(border * kPiece - border - header.size() - content.size(), 'a');
            // With border 1, the four-byte character starts at byte 262143 of the merged file, so
            // one byte lies before the 262144 border and three after; borders 2 and 3 leave two
            // and three bytes before.
            content += characters[2];
        }
        content += characters[1] + QByteArray("tail");
        // With more above zero, whole lines are added until content is at least 3 * kPiece + more
        // bytes; with zero, nothing is added.
        while (more > 0 && content.size() < 3 * kPiece + more)
            content += "\xe2\x9c\x85 one more line of text\n";
        QVERIFY(writeFile(path(QStringLiteral("in/big.txt")), content));
        // Twelve bytes, some not valid UTF-8, for the second merge, which must leave the clipboard
        // alone.
        QVERIFY(writeFile(path(QStringLiteral("in/blob.dat")), QByteArray("head \xff\xfe tail", 12)));

        SystemClipboardDesktop desktop;
        window::ContentView view(desktop);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("before"));

        view.state().setDroppedFiles({QUrl::fromLocalFile(path(QStringLiteral("in/big.txt")))});
        pressMerge(view);
        window::AlertSheet* alert = waitForAlert(view, "mergeCompleteAlert");
        QVERIFY(alert);
        const QByteArray merged = readAll(merge::MergeManager::lastOutputURL->toLocalFile());
        // The same fence form as any merge: the header, the content, a newline, a closing fence
        // and a blank line.
        QCOMPARE(merged, header + content + "\n```\n\n");
        QVERIFY(merged.size() > 3 * kPiece);
        const QMimeData* data = clipboard->mimeData();
        QVERIFY(data);
        // Exactly two formats, the UTF-8 text type first and then plain text.
        QCOMPARE(data->formats(),
                 (QStringList{QStringLiteral("text/plain;charset=utf-8"), QStringLiteral("text/plain")}));
        const QByteArray utf8 = data->data(QStringLiteral("text/plain;charset=utf-8"));
        const QByteArray plain = data->data(QStringLiteral("text/plain"));
        QVERIFY(utf8 == merged);
        QVERIFY(plain.constData() == utf8.constData()); // one array, not a copy per type
        QVERIFY(clipboard->text() == QString::fromUtf8(merged));
        QTest::mouseClick(buttonNamed(*alert, QStringLiteral("OK")), Qt::LeftButton);

        // The second merge is not UTF-8, so the clipboard keeps the very same mime data object,
        // still holding the first merge's bytes.
        view.state().setDroppedFiles({QUrl::fromLocalFile(path(QStringLiteral("in/blob.dat")))});
        pressMerge(view);
        alert = waitForAlert(view, "mergeCompleteAlert");
        QVERIFY(alert);
        QVERIFY(
            readAll(merge::MergeManager::lastOutputURL->toLocalFile()).contains(QByteArray("\xff\xfe", 2)));
        QCOMPARE(clipboard->mimeData(), data);
        QVERIFY(data->data(QStringLiteral("text/plain;charset=utf-8")) == merged);
        QVERIFY(!QGuiApplication::overrideCursor());
        QTest::mouseClick(buttonNamed(*alert, QStringLiteral("OK")), Qt::LeftButton);
        // Cleared so that later tests do not find this merge on the process clipboard.
        clipboard->clear();
    }

    void theClipboardIsLeftWhenThereIsNothingToRead_data()
    {
        QTest::addColumn<QString>("merged"); // empty: no merge yet
        QTest::newRow("no merge yet") << QString();
        QTest::newRow("merged file deleted") << QStringLiteral("deleted.txt");
        QTest::newRow("a folder") << QStringLiteral("Notes");
    }

    // With nothing readable at lastOutputURL (no merge yet, a deleted file, or a folder), the copy
    // reports Failed rather than NotUtf8 and writes nothing.
    void theClipboardIsLeftWhenThereIsNothingToRead()
    {
        QFETCH(QString, merged);
        // For the empty row, lastOutputURL stays as init cleared it.
        if (!merged.isEmpty())
            merge::MergeManager::lastOutputURL = QUrl::fromLocalFile(path(merged));
        FakeDesktop desktop;
        QCOMPARE(window::copyMergedToClipboard(desktop), state::WindowState::ClipboardCopy::Failed);
        QVERIFY(desktop.clipboard.isEmpty());
    }

    // Both flags are set at once: the error alert is presented first, and the merge-complete alert
    // follows only after its OK.
    void bothAlertsShowOneAfterTheOther()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());
        shown.view.state().setAlertMessage(QStringLiteral("Unsupported files:\nlogo.png\nclip.mov"));
        shown.view.state().setShowAlert(true);
        shown.view.state().setShowInfoToast(true);

        window::AlertSheet* first = waitForAlert(shown.view, "errorAlert");
        QVERIFY(first);
        QCOMPARE(first->text(), QStringLiteral("Unsupported files:\nlogo.png\nclip.mov"));
        QTest::mouseClick(first->buttons().first(), Qt::LeftButton);
        QCOMPARE(shown.view.state().showAlert(), false);
        window::AlertSheet* second = waitForAlert(shown.view, "mergeCompleteAlert");
        QVERIFY(second);
        QTest::mouseClick(buttonNamed(*second, QStringLiteral("OK")), Qt::LeftButton);
        QCOMPARE(shown.view.state().showInfoToast(), false);
        // With the flag set by hand and no merge behind it, neither the alert nor its OK opened a
        // folder.
        QVERIFY(shown.desktop.openedFolders.isEmpty());
        // Showing the second alert did not touch the first one's message.
        QCOMPARE(shown.view.state().alertMessage(), QStringLiteral("Unsupported files:\nlogo.png\nclip.mov"));
    }

    // Setting showInfoToast to false from the state, with no click, removes the sheet; the
    // QPointer turns null once the sheet is deleted.
    void clearingTheFlagTakesTheAlertDown()
    {
        support::TestWindow shown;
        QVERIFY(shown.show());
        shown.view.state().setShowInfoToast(true);
        QPointer<window::AlertSheet> alert = waitForAlert(shown.view, "mergeCompleteAlert");
        QVERIFY(alert);
        shown.view.state().setShowInfoToast(false);
        QTRY_VERIFY(alert.isNull());
        QVERIFY(shown.desktop.openedFolders.isEmpty());
    }
};

// Creates the application object the widget tests need and runs the private slots, with init
// before each one.
QTEST_MAIN(TestMergeCommand)
#include "tst_mergecommand.moc"

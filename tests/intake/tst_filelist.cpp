// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/BlockedExtensions.h"
#include "intake/FileList.h"
#include "intake/FileListDelegate.h"
#include "intake/FileListModel.h"
#include "state/WindowState.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QFileInfo>
#include <QHash>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Every test location is under /home/u, which is why row descriptions name the folder "u".
QUrl file(const QString& name)
{
    return QUrl::fromLocalFile(QStringLiteral("/home/u/") + name);
}

QList<QUrl> files(const QStringList& names)
{
    QList<QUrl> result;
    for (const QString& name : names)
        result.append(file(name));
    return result;
}

// Keeps the last path segment of each URL, so lists can be compared as short names.
QStringList names(const QList<QUrl>& locations)
{
    QStringList result;
    for (const QUrl& location : locations)
        result.append(location.fileName());
    return result;
}

// Five one-letter names, used for move and key tests where the order reads as a string such as "a
// b c d e".
const QStringList kFive = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};

// A shown list, wide as the window's content, over its own state.
struct ShownList {
    // state is declared before list and so is built first and destroyed last; the list never
    // outlives the state it shows.
    state::WindowState state{intake::blockedExtensions()};
    intake::FileList list{state};

    explicit ShownList(const QList<QUrl>& initial)
    {
        state.setDroppedFiles(initial);
        // 460 pixels wide and FileList::kHeight tall. Showing the list gives it real row geometry
        // for visualRect and mouse clicks.
        list.resize(460, intake::FileList::kHeight);
        list.show();
    }

    QRect rowRect(int row) const { return list.visualRect(list.model()->index(row, 0)); }

    // Gives the list the keyboard focus, as Tab does.
    bool focus()
    {
        // setFocus only gives focus in an active window, so the window is activated and awaited
        // first. A window that never activates returns false and fails the caller's QVERIFY.
        list.activateWindow();
        if (!QTest::qWaitForWindowActive(&list))
            return false;
        list.setFocus(Qt::TabFocusReason);
        return list.hasFocus();
    }

    void press(const QString& keys)
    {
        // Maps the names used in the test data to a key and its modifiers; keys are separated by
        // spaces.
        static const QHash<QString, QPair<Qt::Key, Qt::KeyboardModifiers>> kKeys = {
            {QStringLiteral("up"), {Qt::Key_Up, Qt::NoModifier}},
            {QStringLiteral("down"), {Qt::Key_Down, Qt::NoModifier}},
            {QStringLiteral("home"), {Qt::Key_Home, Qt::NoModifier}},
            {QStringLiteral("end"), {Qt::Key_End, Qt::NoModifier}},
            {QStringLiteral("pageup"), {Qt::Key_PageUp, Qt::NoModifier}},
            {QStringLiteral("pagedown"), {Qt::Key_PageDown, Qt::NoModifier}},
            {QStringLiteral("delete"), {Qt::Key_Delete, Qt::NoModifier}},
            {QStringLiteral("backspace"), {Qt::Key_Backspace, Qt::NoModifier}},
            {QStringLiteral("alt+up"), {Qt::Key_Up, Qt::AltModifier}},
            {QStringLiteral("alt+down"), {Qt::Key_Down, Qt::AltModifier}},
        };
        for (const QString& key : keys.split(u' ', Qt::SkipEmptyParts)) {
            // An unknown key name fails the test with that name as the message and stops the
            // remaining presses.
            QVERIFY2(kKeys.contains(key), qPrintable(key));
            QTest::keyClick(&list, kKeys[key].first, kKeys[key].second);
        }
    }

    // The display text of the list's current index, which is the focus row.
    QString focusRowName() const { return list.currentIndex().data().toString(); }

    void clickRemove(int row)
    {
        // Asks the delegate where it places the remove button for this row's rect and the list's
        // font, then clicks its centre on the viewport as the mouse would.
        const QRect rect = rowRect(row);
        const QRect button = intake::FileListDelegate::rowGeometry(rect, list.font()).removeButton;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, button.center());
    }
};

} // namespace

// Covers WindowState's writes to droppedFiles, how FileListModel signals them, and the FileList
// view's keys, clicks, accessibility and drops.
class TestFileList final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void movesAsThreeRuns_data()
    {
        // Offsets may come in any order, and destination is an insertion point 0 to 5 in the list
        // before the move. The result is the unmoved rows before the destination, then the moved
        // rows in list order, then the unmoved rows after. For "a and c to 4": b, d, then a and c,
        // then e.
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("expected");
        QTest::newRow("b to 4") << QList<int>{1} << 4 << QStringLiteral("a c d b e");
        QTest::newRow("b to 0") << QList<int>{1} << 0 << QStringLiteral("b a c d e");
        // Points 1 and 2 sit on either side of b, so both moves leave the order as it was.
        QTest::newRow("b to 1") << QList<int>{1} << 1 << QStringLiteral("a b c d e");
        QTest::newRow("b to 2") << QList<int>{1} << 2 << QStringLiteral("a b c d e");
        QTest::newRow("last to top") << QList<int>{4} << 0 << QStringLiteral("e a b c d");
        QTest::newRow("first to end") << QList<int>{0} << 5 << QStringLiteral("b c d e a");
        QTest::newRow("a and c to 4") << QList<int>{2, 0} << 4 << QStringLiteral("b d a c e");
        QTest::newRow("b and e to 0") << QList<int>{1, 4} << 0 << QStringLiteral("b e a c d");
    }

    void movesAsThreeRuns()
    {
        QFETCH(QList<int>, offsets);
        QFETCH(int, destination);
        QFETCH(QString, expected);
        state::WindowState state{intake::blockedExtensions()};
        state.setDroppedFiles(files(kFive));
        QSignalSpy changes(&state, &state::WindowState::changed);
        state.moveDroppedFiles(offsets, destination);
        // Exactly one changed signal per call, even for a move that changes nothing, like "b to
        // 1".
        QCOMPARE(changes.size(), 1);
        QCOMPARE(names(state.droppedFiles()).join(u' '), expected);
    }

    // The list's own moves go through moveRows, which refuses moves that change nothing.
    void movesRowsOfTheModel()
    {
        state::WindowState state{intake::blockedExtensions()};
        state.setDroppedFiles(files(kFive));
        intake::FileListModel model(state);
        // Checks every signal and answer of the model against Qt's model contract and fails the
        // test on any break.
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // destinationChild follows Qt's rule, a position before the move: moving row 1 to 4 puts b
        // just before e.
        QVERIFY(model.moveRow(QModelIndex(), 1, QModelIndex(), 4));
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("a c d b e"));
        QVERIFY(model.moveRow(QModelIndex(), 4, QModelIndex(), 0));
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("e a c d b"));
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("e"));

        // Rows 1 to 1 and 1 to 2 change nothing. Source row 5 and destination 6 are out of range
        // for five rows. All four are refused and the list is untouched.
        QVERIFY(!model.moveRow(QModelIndex(), 1, QModelIndex(), 1));
        QVERIFY(!model.moveRow(QModelIndex(), 1, QModelIndex(), 2));
        QVERIFY(!model.moveRow(QModelIndex(), 5, QModelIndex(), 0));
        QVERIFY(!model.moveRow(QModelIndex(), 0, QModelIndex(), 6));
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("e a c d b"));
        // Only the two real moves were signalled, and none of them as a reset.
        QCOMPARE(moved.size(), 2);
        QCOMPARE(reset.size(), 0);
    }

    // Whatever writes droppedFiles, the model follows it and keeps its contract; the common
    // changes (appends of a drop, the list's own removals) are signalled as the rows that changed,
    // every other write as a reset.
    void followsEveryWrite()
    {
        state::WindowState state{intake::blockedExtensions()};
        intake::FileListModel model(state);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        // All three spies watch the model, not the state, so they count what views would see.
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        for (const QString& name :
             {QStringLiteral("x.py"), QStringLiteral("App.JSX"), QStringLiteral("ReadMe")})
            state.appendDroppedFile(file(name));
        QCOMPARE(inserted.size(), 3);
        // Signal arguments are parent, first, last. The third append arrives as rows inserted
        // starting at row 2.
        QCOMPARE(inserted.at(2).at(1).toInt(), 2);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("App.JSX"));
        // The icon name is chosen from the extension, whatever its case: x.py gives "python",
        // App.JSX gives "react", and ReadMe, which has none, gives "doc".
        QCOMPARE(model.index(0).data(intake::FileListModel::IconNameRole).toString(),
                 QStringLiteral("python"));
        QCOMPARE(model.index(1).data(intake::FileListModel::IconNameRole).toString(),
                 QStringLiteral("react"));
        QCOMPARE(model.index(2).data(intake::FileListModel::IconNameRole).toString(), QStringLiteral("doc"));
        QCOMPARE(model.index(2).data(intake::FileListModel::LocationRole).toUrl(),
                 file(QStringLiteral("ReadMe")));

        // Removing a location is signalled as the one row removed, row 1 here.
        model.removeLocation(file(QStringLiteral("App.JSX")));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(names(state.droppedFiles()),
                 (QStringList{QStringLiteral("x.py"), QStringLiteral("ReadMe")}));

        // Any other write is a reset, even one that only lengthens the list.
        state.setDroppedFiles(
            files({QStringLiteral("x.py"), QStringLiteral("ReadMe"), QStringLiteral("z.go")}));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 3);
        state.setDroppedFiles(
            files({QStringLiteral("x.py"), QStringLiteral("other.md"), QStringLiteral("z.go")}));
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("other.md"));
        state.appendDroppedFile(file(QStringLiteral("w.rs")));
        QCOMPARE(inserted.size(), 4);
        QCOMPARE(model.index(3).data().toString(), QStringLiteral("w.rs"));
        // Clearing the list is a reset as well, not a removal of each row.
        state.setDroppedFiles({});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.size(), 3);
        // No append has happened since w.rs, so the insert count is still four.
        QCOMPARE(inserted.size(), 4);
    }

    // Removals and moves written on the state itself reach the views as the rows that changed; a
    // move of scattered rows, which Qt cannot tell as one, as a reset.
    void followsRowWritesMadeOnTheState()
    {
        state::WindowState state{intake::blockedExtensions()};
        state.setDroppedFiles(files(kFive));
        intake::FileListModel model(state);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        // Removes two rows starting at row 1, so b and c go and a d e remain, with d at row 1.
        state.removeDroppedFilesAt(1, 2);
        QCOMPARE(removed.size(), 1);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("d"));
        // a moves from row 0 to the end of d e a, which is one contiguous run and is signalled as
        // a move.
        state.moveDroppedFiles({0}, 3);
        QCOMPARE(moved.size(), 1);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.index(2).data().toString(), QStringLiteral("a"));
        // Rows 0 and 2 of d e a are not adjacent, so moving them to the end comes out as a reset;
        // the result is e d a.
        state.moveDroppedFiles({0, 2}, 3);
        QCOMPARE(reset.size(), 1);
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("e d a"));
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("e"));
    }

    void removesTheFirstEqualEntry()
    {
        ShownList shown(files({QStringLiteral("a.c"), QStringLiteral("b.c"), QStringLiteral("a.c")}));
        // The third row's button names a.c, but the remove takes the first equal entry, row 0.
        // That leaves b.c followed by the a.c from row 2.
        shown.clickRemove(2);
        QCOMPARE(names(shown.state.droppedFiles()),
                 (QStringList{QStringLiteral("b.c"), QStringLiteral("a.c")}));
        shown.clickRemove(0);
        shown.clickRemove(0);
        QVERIFY(shown.state.droppedFiles().isEmpty());

        // A location no longer listed is left alone.
        shown.state.setDroppedFiles(files({QStringLiteral("k.kt")}));
        auto* model = qobject_cast<intake::FileListModel*>(shown.list.model());
        // gone.kt is not listed, so removing it changes nothing.
        model->removeLocation(file(QStringLiteral("gone.kt")));
        QCOMPARE(shown.state.droppedFiles().size(), 1);
    }

    // A long name is cut; the remove button keeps its place at the right end and still works.
    void longNamesKeepTheRemoveButton()
    {
        // 300 n's give a name far wider than a 460-pixel row.
        const QString longName = QString(300, u'n') + QStringLiteral(".swift");
        ShownList shown(files({longName, QStringLiteral("short.swift")}));
        const QRect row = shown.rowRect(0);
        const intake::FileListDelegate::RowGeometry g =
            intake::FileListDelegate::rowGeometry(row, shown.list.font());
        // The button sits flush with the row's right edge however long the name is.
        QCOMPARE(g.removeButton.right(), row.right());
        // The cut name stays at least 24 pixels clear of the button.
        QVERIFY(g.name.right() + 10 + 4 + 10 <= g.removeButton.left());
        // Every row is 32 pixels tall.
        QCOMPARE(row.height(), 4 + 24 + 4);
        // The list was resized to FileList::kHeight, so that height is 180.
        QCOMPARE(shown.list.height(), 180);

        shown.clickRemove(0);
        QCOMPARE(names(shown.state.droppedFiles()), QStringList{QStringLiteral("short.swift")});
    }

    // A click neither selects a row nor gives the list the keyboard focus, so Delete takes nothing.
    void clicksSelectNothing()
    {
        ShownList shown(files({QStringLiteral("a.go"), QStringLiteral("b.go")}));
        // A click in the middle of the second row, away from its remove button.
        QTest::mouseClick(shown.list.viewport(), Qt::LeftButton, {}, shown.rowRect(1).center());
        QVERIFY(!shown.list.hasFocus());
        // The key goes to the viewport because the list does not have the focus.
        QTest::keyClick(shown.list.viewport(), Qt::Key_Delete);
        QVERIFY(!shown.list.selectionModel()->hasSelection());
        QCOMPARE(shown.state.droppedFiles().size(), 2);
        // There is no context menu either, so a right click offers no way to remove.
        QCOMPARE(shown.list.contextMenuPolicy(), Qt::NoContextMenu);
    }

    // The focused list's keys: the arrows, Home and End move the focus row, Delete and Backspace
    // remove it (the row taking its place becomes the focus row), Alt+Up and Alt+Down move it one
    // place and do nothing at either end.
    void keysMoveAndRemoveTheFocusRow_data()
    {
        QTest::addColumn<QString>("keys");
        // Columns: the keys pressed, the resulting order, the focus row's name, and the number of
        // rowsMoved signals expected.
        QTest::addColumn<QString>("order");
        QTest::addColumn<QString>("focusRow");
        QTest::addColumn<int>("moves");
        QTest::newRow("focus starts at the top")
            << QString() << QStringLiteral("a b c d e") << QStringLiteral("a") << 0;
        QTest::newRow("down down up")
            << QStringLiteral("down down up") << QStringLiteral("a b c d e") << QStringLiteral("b") << 0;
        QTest::newRow("end, down stays")
            << QStringLiteral("end down") << QStringLiteral("a b c d e") << QStringLiteral("e") << 0;
        QTest::newRow("end home, up stays")
            << QStringLiteral("end home up") << QStringLiteral("a b c d e") << QStringLiteral("a") << 0;
        // 5 rows of 32 pixels take 160 of the list's 180, so page down goes straight to the last
        // row.
        QTest::newRow("page down, page up")
            << QStringLiteral("pagedown") << QStringLiteral("a b c d e") << QStringLiteral("e") << 0;
        QTest::newRow("delete the first")
            << QStringLiteral("delete") << QStringLiteral("b c d e") << QStringLiteral("b") << 0;
        QTest::newRow("delete in the middle")
            << QStringLiteral("down down delete") << QStringLiteral("a b d e") << QStringLiteral("d") << 0;
        QTest::newRow("backspace the last")
            << QStringLiteral("end backspace") << QStringLiteral("a b c d") << QStringLiteral("d") << 0;
        // Alt+Down swaps a with b and the focus moves with a, giving one moved signal.
        QTest::newRow("alt+down") << QStringLiteral("alt+down") << QStringLiteral("b a c d e")
                                  << QStringLiteral("a") << 1;
        QTest::newRow("alt+down twice")
            << QStringLiteral("alt+down alt+down") << QStringLiteral("b c a d e") << QStringLiteral("a") << 2;
        QTest::newRow("alt+up at the top")
            << QStringLiteral("alt+up") << QStringLiteral("a b c d e") << QStringLiteral("a") << 0;
        QTest::newRow("alt+down at the end")
            << QStringLiteral("end alt+down") << QStringLiteral("a b c d e") << QStringLiteral("e") << 0;
        QTest::newRow("alt+up from the end")
            << QStringLiteral("end alt+up") << QStringLiteral("a b c e d") << QStringLiteral("e") << 1;
        // Down down focuses c. Two Alt+Up presses carry it to the top, and the third does nothing,
        // so there are two moves.
        QTest::newRow("alt+up to the top") << QStringLiteral("down down alt+up alt+up alt+up")
                                           << QStringLiteral("c a b d e") << QStringLiteral("c") << 2;
    }

    void keysMoveAndRemoveTheFocusRow()
    {
        QFETCH(QString, keys);
        QFETCH(QString, order);
        QFETCH(QString, focusRow);
        QFETCH(int, moves);
        ShownList shown(files(kFive));
        // The spies watch the model the list shows, so they record the moves that the keys cause.
        QSignalSpy moved(shown.list.model(), &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(shown.list.model(), &QAbstractItemModel::modelReset);
        QVERIFY(shown.focus());
        shown.press(keys);
        QCOMPARE(names(shown.state.droppedFiles()).join(u' '), order);
        QCOMPARE(shown.focusRowName(), focusRow);
        QCOMPARE(moved.size(), moves); // through moveRows, as a drag moves rows
        QCOMPARE(reset.size(), 0);
        // No key ever makes a selection; the focus row is the only row the keys act on.
        QVERIFY(!shown.list.selectionModel()->hasSelection());
    }

    // With the same file listed twice, Delete removes the focused one, not the first.
    void deleteRemovesTheFocusRowItself()
    {
        ShownList shown(files({QStringLiteral("a.c"), QStringLiteral("b.c"), QStringLiteral("a.c")}));
        QVERIFY(shown.focus());
        // End delete removes the third row itself, unlike the button's first-equal rule, and
        // leaves a.c b.c.
        shown.press(QStringLiteral("end delete"));
        QCOMPARE(names(shown.state.droppedFiles()),
                 (QStringList{QStringLiteral("a.c"), QStringLiteral("b.c")}));
        shown.press(QStringLiteral("delete delete"));
        QVERIFY(shown.state.droppedFiles().isEmpty());
        // Keys on an empty list must neither fail nor change anything.
        shown.press(QStringLiteral("delete alt+up")); // nothing left to act on
    }

    // The focus row stays in view, and is outlined only while the list has the focus from the
    // keyboard.
    void theFocusRowStaysInView()
    {
        QStringList many;
        // 40 rows of 32 pixels are far more than the 180-pixel list shows, so the view has to
        // scroll.
        for (int i = 0; i < 40; ++i)
            many.append(QStringLiteral("f%1.txt").arg(i));
        ShownList shown(files(many));
        QVERIFY(shown.focus());
        const auto inView = [&] {
            return shown.list.viewport()->rect().contains(shown.list.visualRect(shown.list.currentIndex()));
        };
        shown.press(QStringLiteral("end"));
        QCOMPARE(shown.focusRowName(), QStringLiteral("f39.txt"));
        QVERIFY(inView());
        // Home then seven Alt+Down presses carry f0 from row 0 to row 7.
        shown.press(QStringLiteral("home alt+down alt+down alt+down alt+down alt+down alt+down alt+down"));
        QCOMPARE(shown.state.droppedFiles().at(7).fileName(), QStringLiteral("f0.txt"));
        QVERIFY(inView());
        shown.press(QStringLiteral("pagedown pagedown"));
        QVERIFY(inView());
        // End then ten Alt+Up presses carry f39 from row 39 to row 29.
        shown.press(
            QStringLiteral("end alt+up alt+up alt+up alt+up alt+up alt+up alt+up alt+up alt+up alt+up"));
        QCOMPARE(shown.state.droppedFiles().at(29).fileName(), QStringLiteral("f39.txt"));
        QVERIFY(inView());
    }

    // Screen readers see the rows as items named by their files, with position and folder, move
    // actions where a move is possible, and a "Remove" button that presses as the mouse does.
    // A link is listed under its own name, which may say nothing of what it leads to: its tooltip
    // and its description for screen readers name the file it leads to.
    void aLinkNamesWhatItLeadsTo()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString plain = dir.filePath(QStringLiteral("plain.md"));
        const QString link = dir.filePath(QStringLiteral("notes.md"));
        // An empty regular file, whose tooltip is just its name.
        QFile(plain).open(QIODevice::WriteOnly);
        // The link's name, notes.md, says nothing of the file it leads to.
        QVERIFY(QFile::link(QStringLiteral("/proc/self/environ"), link));
        ShownList shown({QUrl::fromLocalFile(plain), QUrl::fromLocalFile(link)});
        const QModelIndex plainRow = shown.list.model()->index(0, 0);
        const QModelIndex linkRow = shown.list.model()->index(1, 0);
        QCOMPARE(plainRow.data(Qt::ToolTipRole).toString(), QStringLiteral("plain.md"));
        QCOMPARE(linkRow.data(Qt::DisplayRole).toString(), QStringLiteral("notes.md"));
        // realpath resolves /proc/self to this process's own folder.
        const QString target = QFileInfo(QStringLiteral("/proc/self/environ")).canonicalFilePath();
        QCOMPARE(linkRow.data(Qt::ToolTipRole).toString(), QStringLiteral("notes.md, a link to ") + target);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.list);
        QVERIFY(list);
        // The row names its folder by its own name; the link's target in full.
        const QString folder = QFileInfo(dir.path()).fileName();
        // Descriptions count from 1, give the total number of rows, and name the folder. The plain
        // file has no link part.
        QCOMPARE(list->child(0)->text(QAccessible::Description), QStringLiteral("1 of 2, in ") + folder);
        QCOMPARE(list->child(1)->text(QAccessible::Description),
                 QStringLiteral("2 of 2, in ") + folder + QStringLiteral(", a link to ") + target);
    }

    // While the window's merge runs, the list it read stays as it is, whatever asks to change it.
    void aMergeHoldsTheList()
    {
        ShownList shown(files({QStringLiteral("a.c"), QStringLiteral("b.c")}));
        // Everything below tries to change the list: the keys, the remove button, direct state
        // calls, and even the save folder.
        shown.state.setMerging(true);
        QVERIFY(shown.focus());
        shown.press(QStringLiteral("alt+down delete"));
        shown.clickRemove(0);
        shown.state.removeDroppedFilesAt(0, 1);
        shown.state.appendDroppedFile(file(QStringLiteral("c.c")));
        shown.state.setSaveFolder(QUrl::fromLocalFile(QStringLiteral("/home/u/out")));
        QCOMPARE(names(shown.state.droppedFiles()).join(u' '), QStringLiteral("a.c b.c"));
        // The save folder is not set either while the merge runs.
        QCOMPARE(shown.state.saveFolder(), std::nullopt);
        QCOMPARE(shown.list.model()->rowCount(), 2);
        shown.state.setMerging(false);
        // Once the merge ends, the same click removes a.c.
        shown.clickRemove(0);
        QTRY_COMPARE(names(shown.state.droppedFiles()).join(u' '), QStringLiteral("b.c"));
    }

    void rowsAreAccessible()
    {
        ShownList shown(files({QStringLiteral("a.c"), QStringLiteral("b.c"), QStringLiteral("a.c")}));
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&shown.list);
        QVERIFY(list);
        // The list is exposed to screen readers as a list, with one child per row, duplicates
        // included.
        QCOMPARE(list->role(), QAccessible::List);
        QCOMPARE(list->childCount(), 3);

        QAccessibleInterface* second = list->child(1);
        QVERIFY(second);
        QCOMPARE(second->role(), QAccessible::ListItem);
        QCOMPARE(second->text(QAccessible::Name), QStringLiteral("b.c"));
        // The description gives the position, the count, and the folder's own name, which is "u"
        // for every test file.
        QCOMPARE(second->text(QAccessible::Description), QStringLiteral("2 of 3, in u"));
        QCOMPARE(second->parent(), list);
        QCOMPARE(list->indexOfChild(second), 1);
        // Each accessible row covers the same size as the row the view draws, and hit-testing its
        // centre finds that row.
        QCOMPARE(second->rect().size(), shown.rowRect(1).size());
        QCOMPARE(list->childAt(second->rect().center().x(), second->rect().center().y()), second);
        // Only possible moves are offered: the middle row has both, the first row only Move Down,
        // the last only Move Up.
        QCOMPARE(second->actionInterface()->actionNames(),
                 (QStringList{QStringLiteral("Move Up"), QStringLiteral("Move Down")}));
        QCOMPARE(list->child(0)->actionInterface()->actionNames(), QStringList{QStringLiteral("Move Down")});
        QCOMPARE(list->child(2)->actionInterface()->actionNames(), QStringList{QStringLiteral("Move Up")});

        QCOMPARE(second->childCount(), 1);
        QAccessibleInterface* remove = second->child(0);
        QCOMPARE(remove->role(), QAccessible::Button);
        QCOMPARE(remove->text(QAccessible::Name), QStringLiteral("Remove b.c"));
        QCOMPARE(remove->parent(), second);
        // The remove button lies inside its row and offers only the standard press action.
        QVERIFY(second->rect().contains(remove->rect()));
        QCOMPARE(remove->actionInterface()->actionNames(),
                 QStringList{QAccessibleActionInterface::pressAction()});

        // Moving the middle row up, then pressing the third row's button: like the mouse, it takes
        // the first entry of that file.
        second->actionInterface()->doAction(QStringLiteral("Move Up"));
        QTRY_COMPARE(names(shown.state.droppedFiles()).join(u' '), QStringLiteral("b.c a.c a.c"));
        QAccessibleInterface* third = list->child(2);
        QCOMPARE(third->text(QAccessible::Name), QStringLiteral("a.c"));
        QCOMPARE(third->text(QAccessible::Description), QStringLiteral("3 of 3, in u"));
        third->child(0)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(names(shown.state.droppedFiles()).join(u' '), QStringLiteral("b.c a.c"));
        QCOMPARE(list->childCount(), 2);
        // A child index past the end gives no interface.
        QCOMPARE(list->child(2), nullptr);

        // The focus row is the list's focused child.
        QVERIFY(shown.focus());
        shown.press(QStringLiteral("down"));
        QAccessibleInterface* focused = list->focusChild();
        QVERIFY(focused);
        QCOMPARE(focused->text(QAccessible::Name), QStringLiteral("a.c"));
        // Only the focused row reports the focused state.
        QVERIFY(focused->state().focused);
        QVERIFY(!list->child(0)->state().focused);
    }

    void dropsLandBetweenRows()
    {
        ShownList shown(files(kFive));
        const QRect second = shown.rowRect(1);
        // A point near the top of row 1 is a drop before it, at 1, and a point near its bottom is
        // a drop after it, at 2. A point below the last row drops at the end, 5.
        QCOMPARE(shown.list.destinationAt(second.topLeft() + QPoint(5, 2)), 1);
        QCOMPARE(shown.list.destinationAt(QPoint(5, second.bottom() - 2)), 2);
        QCOMPARE(shown.list.destinationAt(QPoint(5, shown.rowRect(4).bottom() + 5)), 5);
    }

    // Files dragged in from another program are not taken by the list.
    void refusesFilesFromOutside()
    {
        ShownList shown(files({QStringLiteral("a.vue")}));
        QMimeData mime;
        mime.setUrls({file(QStringLiteral("dragged.txt"))});
        const QPoint pos = shown.rowRect(0).center();
        // Carries a file URL from outside the list, offering both copy and move.
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(shown.list.viewport(), &enter);
        // The drag is refused on entry, and a drop sent anyway is refused too; the list keeps its
        // one file.
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(shown.list.viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(shown.state.droppedFiles().size(), 1);
    }
};

// A full application event loop, since the widget tests show windows and take the focus.
QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"

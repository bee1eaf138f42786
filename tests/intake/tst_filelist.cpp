#include "intake/FileList.h"
#include "intake/FileListActions.h"
#include "intake/FileListDelegate.h"
#include "intake/FileListModel.h"
#include "intake/BlockedExtensions.h"
#include "state/WindowState.h"

#include <QAbstractItemModelTester>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

namespace {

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

QStringList names(const QList<QUrl>& locations)
{
    QStringList result;
    for (const QUrl& location : locations)
        result.append(location.fileName());
    return result;
}

const QStringList kFive = {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
                           QStringLiteral("e")};

// A shown list, wide as the window's content, over its own state.
struct ShownList {
    WindowState state{intake::blockedExtensions()};
    FileList list{state};

    explicit ShownList(const QList<QUrl>& initial)
    {
        state.setDroppedFiles(initial);
        list.resize(460, FileList::kHeight);
        list.show();
    }

    QRect rowRect(int row) const { return list.visualRect(list.model()->index(row, 0)); }

    void clickRemove(int row)
    {
        const QRect rect = rowRect(row);
        const QRect button = FileListDelegate::rowGeometry(rect, list.font()).removeButton;
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, button.center());
    }
};

} // namespace

class TestFileList final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void movesAsThreeRuns_data()
    {
        QTest::addColumn<QList<int>>("offsets");
        QTest::addColumn<int>("destination");
        QTest::addColumn<QString>("expected");
        QTest::newRow("b to 4") << QList<int>{1} << 4 << QStringLiteral("a c d b e");
        QTest::newRow("b to 0") << QList<int>{1} << 0 << QStringLiteral("b a c d e");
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
        WindowState state{intake::blockedExtensions()};
        state.setDroppedFiles(files(kFive));
        QSignalSpy changes(&state, &WindowState::changed);
        intake::moveFiles(state, offsets, destination);
        QCOMPARE(changes.size(), 1);
        QCOMPARE(names(state.droppedFiles()).join(u' '), expected);
    }

    // The list's own moves go through moveRows, which refuses moves that change nothing.
    void movesRowsOfTheModel()
    {
        WindowState state{intake::blockedExtensions()};
        state.setDroppedFiles(files(kFive));
        FileListModel model(state);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy moved(&model, &QAbstractItemModel::rowsMoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        QVERIFY(model.moveRow(QModelIndex(), 1, QModelIndex(), 4));
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("a c d b e"));
        QVERIFY(model.moveRow(QModelIndex(), 4, QModelIndex(), 0));
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("e a c d b"));
        QCOMPARE(model.index(0).data().toString(), QStringLiteral("e"));

        QVERIFY(!model.moveRow(QModelIndex(), 1, QModelIndex(), 1));
        QVERIFY(!model.moveRow(QModelIndex(), 1, QModelIndex(), 2));
        QVERIFY(!model.moveRow(QModelIndex(), 5, QModelIndex(), 0));
        QVERIFY(!model.moveRow(QModelIndex(), 0, QModelIndex(), 6));
        QCOMPARE(names(state.droppedFiles()).join(u' '), QStringLiteral("e a c d b"));
        QCOMPARE(moved.size(), 2);
        QCOMPARE(reset.size(), 0);
    }

    // Whatever writes droppedFiles, the model follows it and keeps its contract; the common
    // changes (appends of a drop, the list's own removals) are signalled as the rows that changed,
    // every other write as a reset.
    void followsEveryWrite()
    {
        WindowState state{intake::blockedExtensions()};
        FileListModel model(state);
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy reset(&model, &QAbstractItemModel::modelReset);

        for (const QString& name : {QStringLiteral("x.py"), QStringLiteral("App.JSX"), QStringLiteral("ReadMe")})
            state.appendDroppedFile(file(name));
        QCOMPARE(inserted.size(), 3);
        QCOMPARE(inserted.at(2).at(1).toInt(), 2);
        QCOMPARE(reset.size(), 0);
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("App.JSX"));
        QCOMPARE(model.index(0).data(FileListModel::IconNameRole).toString(), QStringLiteral("python"));
        QCOMPARE(model.index(1).data(FileListModel::IconNameRole).toString(), QStringLiteral("react"));
        QCOMPARE(model.index(2).data(FileListModel::IconNameRole).toString(), QStringLiteral("doc"));
        QCOMPARE(model.index(2).data(FileListModel::LocationRole).toUrl(), file(QStringLiteral("ReadMe")));

        model.removeLocation(file(QStringLiteral("App.JSX")));
        QCOMPARE(removed.size(), 1);
        QCOMPARE(removed.at(0).at(1).toInt(), 1);
        QCOMPARE(names(state.droppedFiles()), (QStringList{QStringLiteral("x.py"), QStringLiteral("ReadMe")}));

        // Any other write is a reset, even one that only lengthens the list.
        state.setDroppedFiles(files({QStringLiteral("x.py"), QStringLiteral("ReadMe"), QStringLiteral("z.go")}));
        QCOMPARE(reset.size(), 1);
        QCOMPARE(model.rowCount(), 3);
        state.setDroppedFiles(files({QStringLiteral("x.py"), QStringLiteral("other.md"), QStringLiteral("z.go")}));
        QCOMPARE(reset.size(), 2);
        QCOMPARE(model.index(1).data().toString(), QStringLiteral("other.md"));
        state.appendDroppedFile(file(QStringLiteral("w.rs")));
        QCOMPARE(inserted.size(), 4);
        QCOMPARE(model.index(3).data().toString(), QStringLiteral("w.rs"));
        state.setDroppedFiles({});
        QCOMPARE(model.rowCount(), 0);
        QCOMPARE(reset.size(), 3);
        QCOMPARE(inserted.size(), 4);
    }

    void removesTheFirstEqualEntry()
    {
        ShownList shown(files({QStringLiteral("a.c"), QStringLiteral("b.c"), QStringLiteral("a.c")}));
        shown.clickRemove(2);
        QCOMPARE(names(shown.state.droppedFiles()), (QStringList{QStringLiteral("b.c"), QStringLiteral("a.c")}));
        shown.clickRemove(0);
        shown.clickRemove(0);
        QVERIFY(shown.state.droppedFiles().isEmpty());

        // A location no longer listed is left alone.
        shown.state.setDroppedFiles(files({QStringLiteral("k.kt")}));
        intake::removeFile(shown.state, file(QStringLiteral("gone.kt")));
        QCOMPARE(shown.state.droppedFiles().size(), 1);
    }

    // A long name is cut; the remove button keeps its place at the right end and still works.
    void longNamesKeepTheRemoveButton()
    {
        const QString longName = QString(300, u'n') + QStringLiteral(".swift");
        ShownList shown(files({longName, QStringLiteral("short.swift")}));
        const QRect row = shown.rowRect(0);
        const FileListDelegate::RowGeometry g = FileListDelegate::rowGeometry(row, shown.list.font());
        QCOMPARE(g.removeButton.right(), row.right());
        QVERIFY(g.name.right() + 10 + 4 + 10 <= g.removeButton.left());
        QCOMPARE(row.height(), 4 + 24 + 4);
        QCOMPARE(shown.list.height(), 180);

        shown.clickRemove(0);
        QCOMPARE(names(shown.state.droppedFiles()), QStringList{QStringLiteral("short.swift")});
    }

    // A click neither selects a row nor gives the list the keyboard focus, so Delete takes nothing.
    void clicksSelectNothing()
    {
        ShownList shown(files({QStringLiteral("a.go"), QStringLiteral("b.go")}));
        QTest::mouseClick(shown.list.viewport(), Qt::LeftButton, {}, shown.rowRect(1).center());
        QVERIFY(!shown.list.hasFocus());
        QTest::keyClick(shown.list.viewport(), Qt::Key_Delete);
        QVERIFY(!shown.list.selectionModel()->hasSelection());
        QCOMPARE(shown.state.droppedFiles().size(), 2);
        QCOMPARE(shown.list.contextMenuPolicy(), Qt::NoContextMenu);
    }

    void dropsLandBetweenRows()
    {
        ShownList shown(files(kFive));
        const QRect second = shown.rowRect(1);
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
        QDragEnterEvent enter(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(shown.list.viewport(), &enter);
        QVERIFY(!enter.isAccepted());
        QDropEvent drop(pos, Qt::CopyAction | Qt::MoveAction, &mime, Qt::LeftButton, {});
        QApplication::sendEvent(shown.list.viewport(), &drop);
        QVERIFY(!drop.isAccepted());
        QCOMPARE(shown.state.droppedFiles().size(), 1);
    }
};

QTEST_MAIN(TestFileList)
#include "tst_filelist.moc"

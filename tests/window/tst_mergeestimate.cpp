// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/FakeDesktop.h"
#include "support/Files.h"
#include "window/ButtonRow.h"
#include "window/ContentView.h"
#include "window/PillButton.h"

#include <QTemporaryDir>
#include <QTest>

// The merge button tells what a merge would give now, from the listed files' sizes.
class TestMergeEstimate final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void followsTheList();
};

void TestMergeEstimate::followsTheList()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const auto file = [&dir](const QString& name, const QByteArray& bytes) {
        support::writeFile(dir.filePath(name), bytes);
        return QUrl::fromLocalFile(dir.filePath(name));
    };
    // Merged, each is its bytes and the fences: 10 bytes and its name.
    const QUrl a = file(QStringLiteral("a.txt"), "alpha\n");                 // 21
    const QUrl b = file(QStringLiteral("b.c"), "int x;");                    // 19
    const QUrl big = file(QStringLiteral("big.md"), QByteArray(12000, 'x')); // 12016

    support::FakeDesktop desktop;
    window::ContentView view(desktop);
    window::PillButton* merge =
        view.findChild<window::ButtonRow*>(QStringLiteral("buttonRow"))->mergeButton();
    const auto told = [merge] {
        if (merge->accessibleDescription() != merge->toolTip())
            return QStringLiteral("description and tooltip differ: ") + merge->accessibleDescription();
        return merge->toolTip();
    };

    QCOMPARE(told(), QString());
    view.state().appendDroppedFile(a);
    QCOMPARE(told(), QStringLiteral("1 file, 21 bytes, about 5 tokens"));
    view.state().appendDroppedFile(b);
    view.state().appendDroppedFile(big);
    QCOMPARE(told(), QStringLiteral("3 files, 12.1 kB, about 3,000 tokens"));

    // A size is the one the file had when it joined; removing b.c takes away exactly its part.
    QVERIFY(support::writeFile(dir.filePath(QStringLiteral("a.txt")), QByteArray(5000, 'a')));
    view.state().removeDroppedFilesAt(1, 1);
    QCOMPARE(told(), QStringLiteral("2 files, 12.0 kB, about 3,000 tokens"));
    view.state().moveDroppedFiles({1}, 0);
    QCOMPARE(view.state().droppedFiles(), QList<QUrl>({big, a}));
    QCOMPARE(told(), QStringLiteral("2 files, 12.0 kB, about 3,000 tokens"));
    // The same file twice counts twice; a missing one counts its fences alone.
    view.state().setDroppedFiles({a, a, QUrl::fromLocalFile(dir.filePath(QStringLiteral("gone.txt")))});
    QCOMPARE(told(), QStringLiteral("3 files, 60 bytes, about 15 tokens"));

    view.state().setDroppedFiles({});
    QCOMPARE(told(), QString());
    // Once gone from the list, a file's size is taken again when it comes back.
    view.state().appendDroppedFile(a);
    QCOMPARE(told(), QStringLiteral("1 file, 5.0 kB, about 1,300 tokens"));
}

QTEST_MAIN(TestMergeEstimate)
#include "tst_mergeestimate.moc"

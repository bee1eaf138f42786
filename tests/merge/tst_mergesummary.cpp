// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeManager.h"
#include "merge/MergeSummary.h"
#include "support/Files.h"
#include "support/MergeRun.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Checks the one-line summary of a merge's file count and byte total, and that the per-input
// overhead behind the predicted size matches what a real merge writes.
class TestMergeSummary final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void summary_data();
    void summary();
    void overheadIsWhatAMergeAdds();
};

void TestMergeSummary::summary_data()
{
    QTest::addColumn<qsizetype>("files");
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");

    // The rows expect tokens as bytes over four, rounded to a whole token (6 bytes give 2, 1 byte
    // gives 0), then from 100 on to two significant figures (12437 bytes give 3109, shown as
    // 3,100).
    QTest::newRow("one file, one byte")
        << qsizetype(1) << qint64(1) << QStringLiteral("1 file, 1 byte, about 0 tokens");
    QTest::newRow("rounding to a whole token")
        << qsizetype(2) << qint64(6) << QStringLiteral("2 files, 6 bytes, about 2 tokens");
    QTest::newRow("below 100 tokens: as counted")
        << qsizetype(2) << qint64(396) << QStringLiteral("2 files, 396 bytes, about 99 tokens");
    // Sizes switch to kB at 1000 bytes, with one decimal: 12437 bytes show as 12.4 kB.
    QTest::newRow("kB from 1000 bytes, two figures of tokens")
        << qsizetype(3) << qint64(12437) << QStringLiteral("3 files, 12.4 kB, about 3,100 tokens");
    // 3999 bytes give 999.75 tokens, which round to 1,000 and are then shown in that form.
    QTest::newRow("rounding up to the next power of ten")
        << qsizetype(5) << qint64(3999) << QStringLiteral("5 files, 4.0 kB, about 1,000 tokens");
    QTest::newRow("a large list") << qsizetype(100000) << qint64(1234567890)
                                  << QStringLiteral("100,000 files, 1.2 GB, about 310,000,000 tokens");
}

void TestMergeSummary::summary()
{
    QFETCH(qsizetype, files);
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(merge::mergeSummary(files, bytes), text);
}

// The window tells a merge's size before it runs, from the inputs' sizes and the fences around
// them: that must be the size the merged file then has, names beyond ASCII included.
void TestMergeSummary::overheadIsWhatAMergeAdds()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QList<QUrl> files;
    qint64 expected = 0;
    // The empty input is still counted by its overhead, and "ü" is two bytes in UTF-8, so
    // body.size() counts bytes as the merged file holds them.
    const QList<std::pair<QString, QByteArray>> inputs = {{QStringLiteral("a.txt"), "alpha\n"},
                                                          {QStringLiteral("empty"), ""},
                                                          {QStringLiteral("Grüße.md"), "ü"}};
    for (const auto& [name, body] : inputs) {
        QVERIFY(support::writeFile(dir.filePath(name), body));
        files.append(QUrl::fromLocalFile(dir.filePath(name)));
        expected += body.size() + merge::blockOverhead(files.last());
    }
    // The merge writes into the same temporary folder that holds the inputs.
    const support::MergeRun run = support::runMerge(files, QUrl::fromLocalFile(dir.path()));
    QVERIFY(run.success);
    QCOMPARE(QFileInfo(merge::MergeManager::lastOutputURL->toLocalFile()).size(), expected);
}

QTEST_GUILESS_MAIN(TestMergeSummary)
#include "tst_mergesummary.moc"

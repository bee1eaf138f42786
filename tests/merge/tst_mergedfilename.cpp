// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergedFileName.h"

#include <QTest>
#include <QTimeZone>

namespace {

// Every name is placed under the same folder, so only the last path component can affect the
// merged name.
QList<QUrl> locations(const QStringList& names)
{
    QList<QUrl> files;
    for (const QString& name : names)
        files.append(QUrl::fromLocalFile(QStringLiteral("/inputs/") + name));
    return files;
}

// Gives an empty string when times is zero or negative.
QString repeated(const QString& text, int times)
{
    QString result;
    for (int i = 0; i < times; ++i)
        result += text;
    return result;
}

// A fixed UTC moment, so the expected names end in a known stamp: date and time with colons
// replaced by dashes, ending in Z.
const QDateTime kMoment(QDate(2025, 3, 7), QTime(14, 5, 9), QTimeZone::utc());

} // namespace

class TestMergedFileName final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void budget_data();
    void budget();
    void timeStampIsUtcToTheSecond_data();
    void timeStampIsUtcToTheSecond();
    void sameNamesGiveTheSameHashWhateverTheFolders();
};

// The expected short hashes are the SHA-256 of the joined names, worked out outside this program.
void TestMergedFileName::budget_data()
{
    // In the expected names, the joined file names may take at most 199 bytes of UTF-8. The rows
    // that follow sit right at that edge.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QString>("expected");

    const QString stamp = QStringLiteral("-2025-03-07T14-05-09Z.txt");
    // 195 letters plus ".txt" make 199 bytes. The row that follows adds one more letter and
    // reaches 200.
    const QString n199 = repeated(QStringLiteral("n"), 195) + QStringLiteral(".txt");
    QStringList twentyOne;
    // Zero-padding to two digits makes every name "nameNN.md", 9 bytes long. Twenty of them with
    // 19 dashes come to 20 × 9 + 19 = 199 bytes. A 21st name would add 10 more.
    for (int i = 1; i <= 21; ++i)
        twentyOne.append(QStringLiteral("name%1.md").arg(i, 2, 10, QLatin1Char('0')));

    QTest::newRow("worked example") << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.c")}
                                    << QStringLiteral("a.txt-b.c-683c9c") + stamp;
    QTest::newRow("199-byte name is taken, nothing after it")
        << QStringList{n199, QStringLiteral("b.c")} << n199 + QStringLiteral("-7ca15b") + stamp;
    // When even the first name does not fit, the fixed fallback prefix stands in its place. Every
    // such row shares one hash, so the hash covers only the names that were taken.
    QTest::newRow("200-byte first name takes nothing")
        << QStringList{repeated(QStringLiteral("n"), 196) + QStringLiteral(".txt"), QStringLiteral("a.txt")}
        << QStringLiteral("Tarvolo-e3b0c4") + stamp;
    QTest::newRow("twenty 9-byte names fill the budget exactly, the 21st is left out")
        << twentyOne << twentyOne.mid(0, 20).join(u'-') + QStringLiteral("-8b42a1") + stamp;
    // A name that does not fit ends the list, even though b.c would still fit after it. The hash
    // here matches the one for a.txt alone in the time-stamp rows.
    QTest::newRow("a long name in the middle ends the list")
        << QStringList{QStringLiteral("a.txt"), repeated(QStringLiteral("x"), 250), QStringLiteral("b.c")}
        << QStringLiteral("a.txt-18b7cb") + stamp;
    // 99 × 2 = 198 bytes fit. 100 × 2 = 200 bytes do not.
    QTest::newRow("U+00E9 counts two bytes: 99 fit")
        << QStringList{repeated(QStringLiteral("\u00e9"), 99)}
        << repeated(QStringLiteral("\u00e9"), 99) + QStringLiteral("-b6b8b9") + stamp;
    QTest::newRow("U+00E9 counts two bytes: 100 do not")
        << QStringList{repeated(QStringLiteral("\u00e9"), 100)} << QStringLiteral("Tarvolo-e3b0c4") + stamp;
    // Each pair counts 1 + 2 = 3 bytes and is not normalised. 66 × 3 = 198 bytes fit, while 67 × 3
    // = 201 bytes do not.
    QTest::newRow("e + U+0301 counts three bytes: 66 fit")
        << QStringList{repeated(QStringLiteral("e\u0301"), 66)}
        << repeated(QStringLiteral("e\u0301"), 66) + QStringLiteral("-cb2472") + stamp;
    QTest::newRow("e + U+0301 counts three bytes: 67 do not")
        << QStringList{repeated(QStringLiteral("e\u0301"), 67)} << QStringLiteral("Tarvolo-e3b0c4") + stamp;
    // Quotes, an apostrophe and a colon all stay in the name, with no escaping or replacement.
    QTest::newRow("names are used as they are")
        << QStringList{QStringLiteral("my notes \"v2\".md"), QStringLiteral("it's:here.txt")}
        << QStringLiteral("my notes \"v2\".md-it's:here.txt-4a3b0e") + stamp;
}

void TestMergedFileName::budget()
{
    QFETCH(QStringList, names);
    QFETCH(QString, expected);
    QCOMPARE(merge::mergedFileName(locations(names), kMoment), expected);
}

// Every row merges the same a.txt, so only the stamp changes from row to row.
void TestMergedFileName::timeStampIsUtcToTheSecond_data()
{
    QTest::addColumn<QDateTime>("at");
    QTest::addColumn<QString>("expected");

    QTest::newRow("utc") << kMoment << QStringLiteral("a.txt-18b7cb-2025-03-07T14-05-09Z.txt");
    // An offset of 7200 seconds is two hours ahead, so 16:05:09 there is 14:05:09 in UTC.
    QTest::newRow("offset time is told in utc")
        << QDateTime(QDate(2025, 3, 7), QTime(16, 5, 9), QTimeZone(7200))
        << QStringLiteral("a.txt-18b7cb-2025-03-07T14-05-09Z.txt");
    // With .999 the milliseconds are cut off, not rounded. Rounding would push the stamp into the
    // next year.
    QTest::newRow("milliseconds are dropped")
        << QDateTime(QDate(2025, 12, 31), QTime(23, 59, 59, 999), QTimeZone::utc())
        << QStringLiteral("a.txt-18b7cb-2025-12-31T23-59-59Z.txt");
    QTest::newRow("midnight") << QDateTime(QDate(2026, 1, 1), QTime(0, 0), QTimeZone::utc())
                              << QStringLiteral("a.txt-18b7cb-2026-01-01T00-00-00Z.txt");
}

void TestMergedFileName::timeStampIsUtcToTheSecond()
{
    QFETCH(QDateTime, at);
    QFETCH(QString, expected);
    QCOMPARE(merge::mergedFileName(locations({QStringLiteral("a.txt")}), at), expected);
}

// Only the file names feed the hash, so the same names taken from different folders give identical
// merged names.
void TestMergedFileName::sameNamesGiveTheSameHashWhateverTheFolders()
{
    const QList<QUrl> here = {QUrl::fromLocalFile(QStringLiteral("/one/a.txt")),
                              QUrl::fromLocalFile(QStringLiteral("/two/b.c"))};
    const QList<QUrl> there = {QUrl::fromLocalFile(QStringLiteral("/three/a.txt")),
                               QUrl::fromLocalFile(QStringLiteral("/four/b.c"))};
    QCOMPARE(merge::mergedFileName(here, kMoment), merge::mergedFileName(there, kMoment));
}

// Naming needs no GUI, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestMergedFileName)
#include "tst_mergedfilename.moc"

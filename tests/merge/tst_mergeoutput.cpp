// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeOutput.h"
#include "platform/FileHandle.h"
#include "support/Files.h"

#include <QTemporaryDir>
#include <QTest>

#include <cstdint>

using merge::MergeOutput;
using merge::MergeStep;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// The distance of a kernel copy from source to destination, modulo a page.
int distance(std::uintptr_t destination, std::uintptr_t source)
{
    return static_cast<int>((destination - source) % 4096);
}

} // namespace

// Reads into the gathered buffer and writes out of it copy at a page distance of 1 to 31 bytes,
// which the CPU copies several times slower; the buffer must never be placed so, whatever the
// fences before an input's bytes put the input at.
class TestMergeOutput final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noCopyAtASlowDistance_data();
    void noCopyAtASlowDistance();
};

void TestMergeOutput::noCopyAtASlowDistance_data()
{
    QTest::addColumn<QList<int>>("headers"); // each input's fence before its bytes
    QTest::addColumn<int>("inputSize");
    QTest::addColumn<int>("readSize"); // what each read gives, as a file system may give less
    QTest::addColumn<int>("askSize");  // the room each read asks for

    constexpr int whole = MergeOutput::kCapacity;
    QTest::newRow("short name, one large input") << QList<int>{5} << 700 * 1024 << 32768 << 32768;
    QTest::newRow("input starting 4040 past a page") << QList<int>{4040} << 300 * 1024 << 32768 << 32768;
    QTest::newRow("input starting 3980 past a page") << QList<int>{3980} << 300 * 1024 << 32768 << 32768;
    // The inputs start 4040, 3984 (8080) and again 4040 (12232) past a page, the later ones with
    // the bytes before them still gathered.
    QTest::newRow("small inputs sharing the buffer")
        << QList<int>{4040, 4029, 4040 - 3984 - 6 - 5 + 4096} << 5 << 32768 << 32768;
    QTest::newRow("odd short reads across flushes") << QList<int>{4050, 17} << 600 * 1024 << 1000 << 32768;
    // Reads as large as the buffer fill what is left of it after the fence.
    QTest::newRow("whole-buffer reads, short name") << QList<int>{5} << 700 * 1024 << whole << whole;
    QTest::newRow("whole-buffer reads, inputs 4040 and 3980 past a page")
        << QList<int>{4040, 3980 - 4040 - 6 + 2 * 4096} << 600 * 1024 << whole << whole;
    QTest::newRow("whole-buffer asks, odd short reads")
        << QList<int>{4050, 17} << 600 * 1024 << 50000 << whole;
}

void TestMergeOutput::noCopyAtASlowDistance()
{
    QFETCH(QList<int>, headers);
    QFETCH(int, inputSize);
    QFETCH(int, readSize);
    QFETCH(int, askSize);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("merged")));
    platform::FileResult<platform::FileHandle> file = platform::FileHandle::forWritingNew(path);
    QVERIFY(file);

    QByteArray expected;
    {
        MergeOutput out(*file.value);
        for (qsizetype input = 0; input < headers.size(); ++input) {
            const QByteArray header(headers.at(input), char('a' + input));
            QVERIFY(!out.append(header, {input, MergeStep::Kind::Header}));
            expected += header;
            const MergeStep data{input, MergeStep::Kind::Data};
            for (int copied = 0; copied < inputSize;) {
                std::span<char> room;
                QVERIFY(!out.reserve(std::min(askSize, inputSize - copied), data, room));
                const auto destination = reinterpret_cast<std::uintptr_t>(room.data());
                const auto position = static_cast<std::uintptr_t>(expected.size());
                const int read = std::min<int>(readSize, static_cast<int>(room.size()));
                // The read's source is the input's page cache, at the input's own offset; the
                // write-out's destination is the merged file's, at the merged file's position.
                QVERIFY2(distance(destination, static_cast<std::uintptr_t>(copied)) > 31 ||
                             distance(destination, static_cast<std::uintptr_t>(copied)) == 0,
                         qPrintable(QStringLiteral("read at distance %1")
                                        .arg(distance(destination, static_cast<std::uintptr_t>(copied)))));
                QVERIFY2(
                    distance(position, destination) > 31 || distance(position, destination) == 0,
                    qPrintable(QStringLiteral("write at distance %1").arg(distance(position, destination))));
                for (int i = 0; i < read; ++i)
                    room[static_cast<std::size_t>(i)] = char('0' + (copied + i) % 10);
                expected.append(room.data(), read);
                out.commit(static_cast<std::size_t>(read), data);
                copied += read;
            }
            QVERIFY(!out.append("\n```\n\n", {input, MergeStep::Kind::Footer}));
            expected += "\n```\n\n";
        }
        QVERIFY(!out.flush());
    }
    QVERIFY(!file.value->close());
    QCOMPARE(support::readAll(path), expected);
}

QTEST_GUILESS_MAIN(TestMergeOutput)
#include "tst_mergeoutput.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeOutput.h"
#include "platform/FileHandle.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/Texts.h"

#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <cstdint>
#include <optional>

using merge::MergeOutput;
using merge::MergeStep;

Q_DECLARE_METATYPE(QList<int>)

namespace {

// The distance of a kernel copy from source to destination, modulo a page.
int distance(std::uintptr_t destination, std::uintptr_t source)
{
    return static_cast<int>((destination - source) % 4096);
}

// A fresh folder on tmpfs (/dev/shm), where the kernel moves bytes between files; nothing where
// there is none.
std::optional<QTemporaryDir> folderOnTmpfs()
{
    struct statfs info {};
    if (::statfs("/dev/shm", &info) != 0 || info.f_type != TMPFS_MAGIC)
        return std::nullopt;
    std::optional<QTemporaryDir> folder(std::in_place, QStringLiteral("/dev/shm/tarvolo-test-XXXXXX"));
    if (!folder->isValid())
        return std::nullopt;
    return folder;
}

// An input that holds body and a new merged file, both in folder and both open; nothing where either
// cannot be made.
struct InputAndMerged {
    QByteArray inputPath;
    QByteArray mergedPath;
    platform::FileHandle input;
    platform::FileHandle merged;
};

std::optional<InputAndMerged> openInputAndMerged(const QTemporaryDir& folder, const QByteArray& body)
{
    const QByteArray inputPath = QFile::encodeName(folder.filePath(QStringLiteral("input")));
    const QByteArray mergedPath = QFile::encodeName(folder.filePath(QStringLiteral("merged")));
    if (!support::writeFile(QFile::decodeName(inputPath), body))
        return std::nullopt;
    platform::FileResult<platform::FileHandle> merged = platform::FileHandle::forWritingNew(mergedPath);
    platform::FileResult<platform::FileHandle> input = platform::FileHandle::forReading(inputPath);
    if (!merged || !input)
        return std::nullopt;
    return InputAndMerged{inputPath, mergedPath, std::move(*input.value), std::move(*merged.value)};
}

// Copies what is left of a step as a merge does: straight as long as the kernel gives bytes, at
// most `straightCalls` times, then by reads into the buffer, up to `size` in all, each read checked
// to copy at no slow distance. Says how many bytes went straight.
std::size_t copyRest(MergeOutput& out, platform::FileHandle& input, std::size_t size, std::size_t& copied,
                     MergeStep step, int straightCalls = 1 << 20)
{
    std::size_t straight = 0;
    for (int call = 0; call < straightCalls && copied < size; ++call) {
        std::size_t moved = 0;
        if (out.copyFrom(input, size - copied, step, moved) || moved == 0)
            break;
        copied += moved;
        straight += moved;
    }
    while (copied < size) {
        std::span<char> room;
        if (out.reserve(size - copied, step, room))
            break;
        const int at = distance(reinterpret_cast<std::uintptr_t>(room.data()), copied);
        if (at >= 1 && at <= 31) {
            qWarning("read at distance %d", at);
            break;
        }
        const platform::FileResult<std::size_t> got = input.read(room);
        if (!got || *got.value == 0)
            break;
        out.commit(*got.value, step);
        copied += *got.value;
    }
    return straight;
}

} // namespace

// Reads into the gathered buffer and writes out of it copy at a page distance of 1 to 31 bytes,
// which some processors copy several times slower; the buffer must never be placed so, whatever the
// fences before an input's bytes put the input at.
class TestMergeOutput final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void noCopyAtASlowDistance_data();
    void noCopyAtASlowDistance();
    void straightOnlyFromAFastDistance_data();
    void straightOnlyFromAFastDistance();
    void inputChangesWhileCopiedStraight_data();
    void inputChangesWhileCopiedStraight();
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

void TestMergeOutput::straightOnlyFromAFastDistance_data()
{
    QTest::addColumn<int>("header");        // the bytes before the input's
    QTest::addColumn<int>("straightCalls"); // copies straight before the rest is read
    QTest::addColumn<bool>("slowHere");     // whether this processor copies slowly at 1 to 31 bytes
    QTest::addColumn<bool>("straight");

    const int all = 1 << 20;
    QTest::newRow("at a page") << 0 << all << true << true;
    QTest::newRow("5 past a page: a short name") << 5 << all << true << false;
    QTest::newRow("31 past a page") << 31 << all << true << false;
    QTest::newRow("32 past a page") << 32 << all << true << true;
    QTest::newRow("4095 past a page") << 4095 << all << true << true;
    QTest::newRow("17 past the second page") << 4096 + 17 << all << true << false;
    QTest::newRow("200 past the second page") << 4096 + 200 << all << true << true;
    // Reads that take over go on where the copy stopped, at no slow distance either: from 4040
    // past a page they would be read 1-31 bytes past their source in a buffer placed as usual.
    QTest::newRow("4040 past a page, read after one copy") << 4040 << 1 << true << true;
    QTest::newRow("200 past a page, read after two copies") << 200 << 2 << true << true;
    // Where the processor copies as fast at every distance, every start goes straight.
    QTest::newRow("5 past a page, copied as fast there") << 5 << all << false << true;
    QTest::newRow("17 past the second page, copied as fast there") << 4096 + 17 << all << false << true;
}

// The kernel's one copy puts each of the input's bytes at the input's offset plus the step's start
// in the merged file: the whole input is copied at that distance, so it goes straight only where
// that is not slow, and is read into the buffer otherwise. The merged bytes are the same either way.
// Whether the processor is slow there is asked only of a step that would be copied at 1 to 31.
void TestMergeOutput::straightOnlyFromAFastDistance()
{
    QFETCH(int, header);
    QFETCH(int, straightCalls);
    QFETCH(bool, slowHere);
    QFETCH(bool, straight);
    static int asked = 0;
    static bool slow = true;
    asked = 0;
    slow = slowHere;
    std::optional<QTemporaryDir> dir = folderOnTmpfs();
    if (!dir)
        QSKIP("no tmpfs at /dev/shm here");
    const QByteArray body = support::pattern(2 * 1024 * 1024 + 4321);
    std::optional<InputAndMerged> files = openInputAndMerged(*dir, body);
    QVERIFY(files);

    const QByteArray fence(header, 'h');
    {
        MergeOutput out(files->merged, 0, [] {
            ++asked;
            return slow;
        });
        QVERIFY(!out.append(fence, {0, MergeStep::Kind::Header}));
        std::size_t copied = 0;
        const std::size_t moved = copyRest(out, files->input, static_cast<std::size_t>(body.size()), copied,
                                           {0, MergeStep::Kind::Data}, straightCalls);
        const int distance = header % 4096;
        QCOMPARE(asked > 0, distance >= 1 && distance <= 31);
        QCOMPARE(moved > 0, straight);
        if (straight)
            QCOMPARE(moved, std::min<std::size_t>(body.size(), straightCalls * MergeOutput::kPipeSize));
        QCOMPARE(copied, static_cast<std::size_t>(body.size()));
        QVERIFY(!out.append("\n```\n\n", {0, MergeStep::Kind::Footer}));
        QVERIFY(!out.flush());
    }
    QVERIFY(!files->merged.close());
    QCOMPARE(support::readAll(files->mergedPath), fence + body + "\n```\n\n");
}

void TestMergeOutput::inputChangesWhileCopiedStraight_data()
{
    QTest::addColumn<qint64>("newSize"); // after the first straight copy
    QTest::addColumn<qint64>("kept");    // how much of the input the merged file then holds

    constexpr qint64 moved = MergeOutput::kPipeSize;
    constexpr qint64 size = 3 * moved + 100;
    QTest::newRow("emptied") << qint64(0) << moved;
    QTest::newRow("cut within what was copied") << moved / 2 << moved;
    QTest::newRow("cut where the copy stopped") << moved << moved;
    QTest::newRow("cut within the next copy, off a page")
        << moved + moved / 2 + 123 << moved + moved / 2 + 123;
    QTest::newRow("cut a byte short") << size - 1 << size - 1;
    QTest::newRow("grown: copied as far as it reached when opened") << size + moved << size;
}

// Another process cuts the input short, or adds to it, while it is copied straight: the copy ends
// where the input now ends, as reads would, with what was copied before kept and nothing made up.
void TestMergeOutput::inputChangesWhileCopiedStraight()
{
    QFETCH(qint64, newSize);
    QFETCH(qint64, kept);
    std::optional<QTemporaryDir> dir = folderOnTmpfs();
    if (!dir)
        QSKIP("no tmpfs at /dev/shm here");
    const qint64 size = 3 * qint64(MergeOutput::kPipeSize) + 100;
    const QByteArray body = support::pattern(size);
    std::optional<InputAndMerged> files = openInputAndMerged(*dir, body);
    QVERIFY(files);
    QCOMPARE(files->input.sizeAtOpening(), std::optional<std::size_t>(size));
    const QByteArray& inputPath = files->inputPath;

    const QByteArray fence(64, 'h');
    const MergeStep data{0, MergeStep::Kind::Data};
    {
        MergeOutput out(files->merged);
        QVERIFY(!out.append(fence, {0, MergeStep::Kind::Header}));
        std::size_t copied = 0;
        QVERIFY(!out.copyFrom(files->input, static_cast<std::size_t>(size), data, copied));
        QCOMPARE(copied, MergeOutput::kPipeSize);

        const support::ChildOutput changed = support::runInChild([&](QByteArray&) {
            if (newSize <= size)
                return ::truncate(inputPath.constData(), newSize) == 0 ? 0 : 1;
            const QByteArray more = support::pattern(newSize).right(newSize - size);
            const int fd = ::open(inputPath.constData(), O_WRONLY | O_APPEND);
            return fd >= 0 &&
                           ::write(fd, more.constData(), static_cast<std::size_t>(more.size())) == more.size()
                       ? 0
                       : 1;
        });
        QCOMPARE(changed.exitCode, 0);

        copyRest(out, files->input, static_cast<std::size_t>(size), copied, data);
        QCOMPARE(qint64(copied), kept);
        QVERIFY(!out.append("\n```\n\n", {0, MergeStep::Kind::Footer}));
        QVERIFY(!out.flush());
    }
    QVERIFY(!files->merged.close());
    QCOMPARE(support::readAll(files->mergedPath), fence + body.left(kept) + "\n```\n\n");
}

QTEST_GUILESS_MAIN(TestMergeOutput)
#include "tst_mergeoutput.moc"

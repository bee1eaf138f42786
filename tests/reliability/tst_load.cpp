// SPDX-License-Identifier: GPL-3.0-or-later
// Load: a drop of very many files onto a shown file list, a merge of very many inputs, a very
// large input, and the clipboard copy of a very large merged file. None may crash or hang, and
// memory may grow with the input's size only where the clipboard text itself must be held.
// scripts/test runs smaller sizes; scripts/stress sets TARVOLO_STRESS=1 for the full ones
// (100,000 dropped files, 10,000 inputs, a 2 GiB input, a 200 MiB clipboard copy).

#include "intake/BlockedExtensions.h"
#include "intake/DropIntake.h"
#include "intake/FileList.h"
#include "merge/MergeManager.h"
#include "platform/DropItem.h"
#include "platform/Utf8File.h"
#include "state/WindowState.h"
#include "support/ChildProcess.h"
#include "support/FakeDesktop.h"
#include "support/Files.h"
#include "support/MergeRun.h"
#include "support/Texts.h"
#include "window/MergeCommand.h"

#include <QApplication>
#include <QDir>
#include <QMimeData>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <functional>

using namespace support;

namespace {

bool stress()
{
    return qEnvironmentVariableIntValue("TARVOLO_STRESS") == 1;
}

// The peak resident size of this process so far, in bytes.
qint64 peakResident()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Runs work in a forked child and answers how much its peak resident size grew, or -1 when the
// work failed. A child of its own keeps what the parent already touched out of the count.
qint64 peakGrowthInChild(const std::function<bool()>& work)
{
    const ChildOutput child = runInChild([&work](QByteArray& report) {
        const qint64 before = peakResident();
        const qint64 growth = work() ? peakResident() - before : -1;
        report = QByteArray(reinterpret_cast<const char*>(&growth), sizeof growth);
        return 0;
    });
    qint64 growth = -1;
    if (child.report.size() == sizeof growth)
        std::memcpy(&growth, child.report.constData(), sizeof growth);
    return growth;
}

constexpr qint64 kMiB = 1024 * 1024;

} // namespace

class TestLoad final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dropOfManyFilesOntoAShownList();
    void mergeOfManyInputs();
    void oneVeryLargeInput();
    void clipboardCopyOfALargeMergedFile();
    void clipboardTextAcrossPieces_data();
    void clipboardTextAcrossPieces();
    void clipboardTextAcrossSlices_data();
    void clipboardTextAcrossSlices();
};

void TestLoad::dropOfManyFilesOntoAShownList()
{
    const int count = stress() ? 100000 : 20000;
    QByteArray list;
    for (int i = 0; i < count; ++i)
        list += "file:///home/u/project/src/file%20" + QByteArray::number(i) +
                (i % 10 == 9 ? ".png" : ".cpp") + "\r\n";
    QMimeData mime;
    mime.setData(QStringLiteral("text/uri-list"), list);

    state::WindowState state{intake::blockedExtensions()};
    intake::FileList view(state);
    view.resize(460, 400);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));

    QVERIFY(intake::handleDrop(state, platform::DropItem::fromMimeData(mime)));
    const int accepted = count - count / 10;
    QTRY_COMPARE_WITH_TIMEOUT(state.droppedFiles().size(), accepted, 240000);
    QCOMPARE(view.model()->rowCount(), accepted);
    QSet<QString> listed;
    for (const QUrl& file : state.droppedFiles())
        listed.insert(file.fileName());
    QCOMPARE(listed.size(), accepted);
    QVERIFY(listed.contains(QStringLiteral("file 0.cpp")) &&
            listed.contains(QStringLiteral("file %1.cpp").arg(count - 2)));

    // Refusals decided after the report's 0.4 seconds are not reported: the report names some of
    // the refused files, each once, and nothing else.
    QTest::qWait(500);
    if (state.showAlert()) {
        QStringList reported = state.alertMessage().split(u'\n');
        QCOMPARE(reported.takeFirst(), QStringLiteral("Unsupported files:"));
        QCOMPARE(QSet<QString>(reported.cbegin(), reported.cend()).size(), reported.size());
        for (const QString& name : std::as_const(reported))
            QVERIFY2(name.endsWith(u".png") && name.startsWith(u"file "), qPrintable(name));
        qInfo("%lld of %d refused files were decided in time for the report", qint64(reported.size()),
              count / 10);
    }
    view.scrollToBottom();
    QCoreApplication::processEvents();
}

void TestLoad::mergeOfManyInputs()
{
    const int count = 10000;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    QDir(work.path()).mkdir(QStringLiteral("out"));
    QList<QUrl> files;
    QByteArray expected;
    for (int i = 0; i < count; ++i) {
        const QByteArray name = "input-" + QByteArray::number(i) + ".txt";
        const QByteArray body = "line of input " + QByteArray::number(i) + '\n';
        QVERIFY(writeFile(QFile::encodeName(work.path()) + '/' + name, body));
        files.append(QUrl::fromLocalFile(work.filePath(QString::fromLatin1(name))));
        expected += block(name, body);
    }

    const QString out = work.filePath(QStringLiteral("out"));
    const qint64 growth = peakGrowthInChild([&] {
        const MergeRun outcome = runMerge(files, QUrl::fromLocalFile(out));
        return outcome.calls == 1 && outcome.success;
    });
    QVERIFY(growth >= 0);
    qInfo("peak memory grew by %lld KiB for %d inputs", growth / 1024, count);
    // The list of inputs is the caller's; the merge holds one chunk and one name at a time (what
    // grows is the sanitizer's quarantine of freed memory).
    QVERIFY(growth < 64 * kMiB);
    const QStringList written = QDir(out).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    QCOMPARE(readAll(QFile::encodeName(out + u'/' + written.first())), expected);
}

void TestLoad::oneVeryLargeInput()
{
    const qint64 size = stress() ? 2048 * kMiB : 256 * kMiB;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray input = QFile::encodeName(work.path()) + "/huge.log";
    const int fd = ::open(input.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY(fd >= 0);
    // Sparse, with a few real bytes at both ends and across a chunk border.
    QCOMPARE(::pwrite(fd, "head", 4, 0), ssize_t(4));
    QCOMPARE(::pwrite(fd, "border", 6, 32768 - 3), ssize_t(6));
    QCOMPARE(::ftruncate(fd, size - 4), 0);
    QCOMPARE(::pwrite(fd, "tail", 4, size - 4), ssize_t(4));
    ::close(fd);
    QDir(work.path()).mkdir(QStringLiteral("out"));
    const QString out = work.filePath(QStringLiteral("out"));

    const qint64 growth = peakGrowthInChild([&] {
        const MergeRun outcome =
            runMerge({QUrl::fromLocalFile(QFile::decodeName(input))}, QUrl::fromLocalFile(out));
        return outcome.calls == 1 && outcome.success;
    });
    QVERIFY(growth >= 0);
    qInfo("peak memory grew by %lld KiB for a %lld MiB input", growth / 1024, size / kMiB);
    QVERIFY(growth < 16 * kMiB);

    const QStringList written = QDir(out).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    const QByteArray merged = QFile::encodeName(out + u'/' + written.first());
    QFile file(QFile::decodeName(merged));
    QCOMPARE(file.size(), qint64(12) + size + 6);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.read(16), QByteArray("```huge.log\nhead"));
    QVERIFY(file.seek(12 + 32768 - 3));
    QCOMPARE(file.read(6), QByteArray("border"));
    QVERIFY(file.seek(12 + size - 4));
    QCOMPARE(file.readAll(), QByteArray("tail\n```\n\n"));
    file.close();
    QFile::remove(QFile::decodeName(merged)); // leave no gigabytes behind before the next test
}

void TestLoad::clipboardCopyOfALargeMergedFile()
{
    const qint64 size = stress() ? 200 * kMiB : 32 * kMiB;
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray path = QFile::encodeName(work.path()) + "/big-merge.txt";
    {
        const QByteArray line = "```notes.md\nsome text of the merged file, ascii only\n```\n\n";
        QByteArray text;
        text.reserve(size);
        while (text.size() + line.size() <= size)
            text += line;
        text += QByteArray(size - text.size(), 'x');
        QVERIFY(writeFile(path, text));
    }
    merge::MergeManager::lastOutputURL = QUrl::fromLocalFile(QFile::decodeName(path));

    const qint64 growth = peakGrowthInChild([&] {
        FakeDesktop desktop;
        window::copyMergedToClipboard(desktop);
        return desktop.clipboard.size() == 1 && desktop.clipboard.first().size() == size;
    });
    QVERIFY(growth >= 0);
    qInfo("peak memory grew by %lld MiB for a %lld MiB merged file", growth / kMiB, size / kMiB);
    // The clipboard holds the file's bytes once, checked a piece at a time as they are read; under
    // ASan one byte of shadow memory comes with every eight.
    QVERIFY(growth < size * 9 / 8 + 32 * kMiB);
}

void TestLoad::clipboardTextAcrossPieces_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("copied");

    // The file is read in pieces of 256 KiB: every kind of sequence, at every offset across a border.
    // Each case comes twice: as it is, read and checked in one pass, and after 1 MiB of text, which
    // makes it large enough to be checked first and copied on a thread of its own.
    constexpr qsizetype kPiece = 256 * 1024;
    const QByteArray sequences = "\xf0\x9f\x98\x80\xe2\x82\xac\xc3\xa9z";
    for (const qsizetype before : {qsizetype(0), 4 * kPiece}) {
        const QByteArray start(before, 'p');
        const char* const where = before ? ", after 1 MiB" : "";
        for (int last = 1; last <= 10; ++last) {
            QByteArray bytes = start + QByteArray(kPiece - last, 'a');
            bytes += sequences + sequences + QByteArray(kPiece - 5, 'b') + sequences;
            QTest::addRow("%d bytes before the first border%s", last, where) << bytes << true;
        }
        QTest::addRow("cut off at the end, right after a border%s", where)
            << start + QByteArray(kPiece, 'a') + "\xf0\x9f" << false;
        QTest::addRow("cut off at the end of the first piece%s", where)
            << start + QByteArray(kPiece - 2, 'a') + "\xf0\x9f" << false;
        QTest::addRow("broken across a border%s", where)
            << start + QByteArray(kPiece - 1, 'a') + "\xe2\x82z" << false;
        QTest::addRow("a lone continuation byte at a border%s", where)
            << start + QByteArray(kPiece - 1, 'a') + "\x80z" << false;
        QTest::addRow("an encoded surrogate across a border%s", where)
            << start + QByteArray(kPiece - 1, 'a') + "\xed\xa0\x80z" << false;
        QTest::addRow("a byte order mark after a border%s", where)
            << start + QByteArray(kPiece - 1, 'a') + "\xef\xbb\xbfz" << true;
    }
}

void TestLoad::clipboardTextAcrossPieces()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, copied);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString path = work.filePath(QStringLiteral("merged.txt"));
    QVERIFY(writeFile(QFile::encodeName(path), bytes));
    const std::optional<platform::Utf8Text> text = platform::readUtf8File(path).text;
    QCOMPARE(text.has_value(), copied);
    if (copied)
        QVERIFY(text->bytes() == bytes);
}

// A large merged file is read by as many threads as there are cores, up to four, each its own slice
// of the file: every kind of sequence across the middle, where two or four slices meet; text that
// is whole also across the places where three meet.
void TestLoad::clipboardTextAcrossSlices_data()
{
    QTest::addColumn<QByteArray>("placed"); // put across each place where slices may meet
    QTest::addColumn<qsizetype>("before");  // this many of its bytes before that place
    QTest::addColumn<QByteArray>("ending"); // the file's last bytes
    QTest::addColumn<bool>("copied");

    const QByteArray sequences = "\xf0\x9f\x98\x80\xe2\x82\xac\xc3\xa9z";
    for (qsizetype before = 0; before <= 10; ++before)
        QTest::addRow("%lld bytes of whole sequences before", qlonglong(before))
            << sequences + sequences << before << QByteArray("z") << true;
    QTest::addRow("NUL bytes across") << QByteArray(6, '\0') << qsizetype(3) << QByteArray("z") << true;
    QTest::addRow("a byte order mark right after")
        << QByteArray("\xef\xbb\xbf") << qsizetype(0) << QByteArray("z") << true;
    QTest::addRow("cut off before, the rest missing")
        << QByteArray("\xe2\x82z") << qsizetype(2) << QByteArray("z") << false;
    QTest::addRow("a lone continuation byte right after")
        << QByteArray("a\x80z") << qsizetype(1) << QByteArray("z") << false;
    QTest::addRow("four continuation bytes right after")
        << QByteArray("a\x80\x80\x80\x80z") << qsizetype(1) << QByteArray("z") << false;
    QTest::addRow("a continuation byte too many after a whole sequence")
        << QByteArray("\xe2\x82\xac\x80z") << qsizetype(2) << QByteArray("z") << false;
    QTest::addRow("an encoded surrogate across")
        << QByteArray("\xed\xa0\x80z") << qsizetype(1) << QByteArray("z") << false;
    QTest::addRow("an overlong form across")
        << QByteArray("\xe0\x80\xafz") << qsizetype(1) << QByteArray("z") << false;
    QTest::addRow("beyond U+10FFFF across")
        << QByteArray("\xf4\x90\x80\x80z") << qsizetype(2) << QByteArray("z") << false;
    QTest::addRow("cut off at the end of the file")
        << QByteArray("z") << qsizetype(0) << QByteArray("\xf0\x9f\x98") << false;
    QTest::addRow("an invalid byte at the end of the file")
        << QByteArray("z") << qsizetype(0) << QByteArray("\xff") << false;
}

void TestLoad::clipboardTextAcrossSlices()
{
    QFETCH(QByteArray, placed);
    QFETCH(qsizetype, before);
    QFETCH(QByteArray, ending);
    QFETCH(bool, copied);

    constexpr qsizetype kSize = 64 * 1024 * 1024;
    QByteArray bytes(kSize, 'a');
    const QList<qsizetype> places =
        copied ? QList<qsizetype>{kSize / 4, kSize / 3, kSize / 2, kSize / 3 * 2, kSize / 4 * 3}
               : QList<qsizetype>{kSize / 2};
    for (const qsizetype place : places)
        bytes.replace(place - before, placed.size(), placed);
    bytes.replace(kSize - ending.size(), ending.size(), ending);
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString path = work.filePath(QStringLiteral("merged.txt"));
    QVERIFY(writeFile(QFile::encodeName(path), bytes));
    const platform::Utf8Read read = platform::readUtf8File(path);
    QCOMPARE(read.text.has_value(), copied);
    if (copied)
        QVERIFY(read.text->bytes() == bytes);
    else
        QCOMPARE(read.failure, platform::Utf8Failure::NotUtf8);
}

QTEST_MAIN(TestLoad)
#include "tst_load.moc"

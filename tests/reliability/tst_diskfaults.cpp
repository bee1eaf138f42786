// SPDX-License-Identifier: GPL-3.0-or-later
// Faults of the disk, made for real: a save folder on a full filesystem (a small tmpfs mounted in
// a private mount namespace of a forked child), a read-only save folder (as root too: the child
// becomes nobody), an input that changes while the merge reads it, and one held under another
// process's lease. Each ends in the engine's message, and the merge leaves every input as it was.
// And a merged file that another program rewrites while its text is read for the clipboard.

#include "merge/MergedFileName.h"
#include "platform/Utf8File.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/MergeRun.h"
#include "support/Texts.h"

#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

using namespace support;

namespace {

constexpr int kCannotSetUp = 77;

// What the test does to an input the merge has just opened.
enum class Change { Truncate, Empty, Grow, Delete };

QUrl local(const QByteArray& path)
{
    return QUrl::fromLocalFile(QFile::decodeName(path));
}

// What a merge in a forked child reported, and what the child saw of the merged file.
struct ChildRun {
    int exitCode = -1;
    MergeRun outcome;
    QByteArray merged;
};

// Runs setUp (which returns false when the child cannot make its fault) and then the merge in a
// forked child; the outcome and the merged file's bytes come back in its report.
ChildRun mergeInChild(const std::function<bool()>& setUp, const QList<QUrl>& files, const QString& outDir,
                      const std::function<void(pid_t)>& whileWaiting = {})
{
    const ChildOutput child = runInChild(
        [&](QByteArray& report) {
            if (!setUp())
                return kCannotSetUp;
            const MergeRun outcome = runMerge(files, QUrl::fromLocalFile(outDir));
            report = QByteArray::number(outcome.calls) + '\n' + QByteArray::number(int(outcome.success)) +
                     '\n' + outcome.message.value_or(QString()).toUtf8().toBase64() + '\n';
            const QStringList written = QDir(outDir).entryList(QDir::Files);
            if (written.size() == 1)
                report += readAll(QFile::encodeName(outDir + u'/' + written.first())).toBase64();
            return 0;
        },
        whileWaiting);

    ChildRun run;
    run.exitCode = child.exitCode;
    const QList<QByteArray> parts = child.report.split('\n');
    if (parts.size() >= 4) {
        run.outcome.calls = parts[0].toInt();
        run.outcome.success = parts[1] == "1";
        if (!parts[2].isEmpty())
            run.outcome.message = QString::fromUtf8(QByteArray::fromBase64(parts[2]));
        run.merged = QByteArray::fromBase64(parts[3]);
    }
    return run;
}

} // namespace

class TestDiskFaults final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void fullFilesystem_data();
    void fullFilesystem();
    void readOnlySaveFolder();
    void inputChangesWhileItIsOpened_data();
    void inputChangesWhileItIsOpened();
    void inputUnderALease();
    void inputGrowsFasterThanItIsRead();
    void clipboardTextKeptFromAWriter();
    void clipboardTextOfAFileOpenForWriting();

private:
    QByteArray path(const char* relative) const { return QFile::encodeName(m_work->path()) + '/' + relative; }
    std::optional<QTemporaryDir> m_work;
};

void TestDiskFaults::init()
{
    m_work.emplace();
    QVERIFY(m_work->isValid());
    QCOMPARE(::chmod(QFile::encodeName(m_work->path()).constData(), 0755), 0);
    QCOMPARE(::mkdir(path("in").constData(), 0755), 0);
    QCOMPARE(::mkdir(path("out").constData(), 0755), 0);
}

void TestDiskFaults::fullFilesystem_data()
{
    QTest::addColumn<qint64>("filler"); // bytes written to the filesystem before the merge
    QTest::addColumn<qint64>("second"); // the size of the second input
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");

    // The filesystem holds 64 KiB; a.txt's block is 9 + 100 + 6 bytes, b.txt's fence 9.
    QTest::newRow("full before the merge")
        << qint64(65536) << qint64(10) << QStringLiteral("writing header") << QStringLiteral("a.txt");
    QTest::newRow("fills up while copying")
        << qint64(0) << qint64(200000) << QStringLiteral("copying data") << QStringLiteral("b.txt");
    QTest::newRow("the body fills it to the last byte")
        << qint64(0) << qint64(65536 - 115 - 9) << QStringLiteral("writing footer")
        << QStringLiteral("b.txt");
}

void TestDiskFaults::fullFilesystem()
{
    QFETCH(qint64, filler);
    QFETCH(qint64, second);
    QFETCH(QString, action);
    QFETCH(QString, name);

    QVERIFY(writeFile(path("in/a.txt"), pattern(100)));
    QVERIFY(writeFile(path("in/b.txt"), pattern(second)));
    const QList<QUrl> files = {local(path("in/a.txt")), local(path("in/b.txt"))};
    const QByteArray whole = block("a.txt", pattern(100)) + block("b.txt", pattern(second));
    const QMap<QByteArray, QByteArray> before = checksums(path("in"));
    const QByteArray full = path("out");

    const ChildRun run = mergeInChild(
        [&] {
            if (::unshare(CLONE_NEWNS) != 0 ||
                ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tarvolo-full", full.constData(), "tmpfs", 0, "size=64k") != 0)
                return false;
            return filler == 0 || writeFile(full + "/.filler", QByteArray(filler, 'f')) || errno == ENOSPC;
        },
        files, QFile::decodeName(full));
    if (run.exitCode == kCannotSetUp)
        QSKIP("cannot mount a small filesystem here (needs root); tst_mergemanager's writeFailsAtAnExactByte "
              "makes the same writes fail through RLIMIT_FSIZE");

    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outcome.calls, 1);
    QVERIFY(!run.outcome.success);
    QCOMPARE(run.outcome.message, failure(action, name, osText(ENOSPC)));
    QVERIFY(whole.startsWith(run.merged));
    QCOMPARE(checksums(path("in")), before);
}

// As root, permission bits do not stop a write; the child gives up root for nobody, who owns the
// folder but may not write into it.
void TestDiskFaults::readOnlySaveFolder()
{
    QVERIFY(writeFile(path("in/a.txt"), "alpha\n"));
    const QByteArray folder = path("out/read-only");
    QCOMPARE(::mkdir(folder.constData(), 0555), 0);
    const bool root = ::geteuid() == 0;
    if (root)
        QCOMPARE(::chown(folder.constData(), 65534, 65534), 0);
    const auto restore = qScopeGuard([&folder] { ::chmod(folder.constData(), 0755); });
    const QMap<QByteArray, QByteArray> before = checksums(path("in"));
    const QList<QUrl> files = {local(path("in/a.txt"))};

    const ChildRun run = mergeInChild(
        [root] {
            return !root || (::setgroups(0, nullptr) == 0 && ::setgid(65534) == 0 && ::setuid(65534) == 0);
        },
        files, QFile::decodeName(folder));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outcome.calls, 1);
    QVERIFY(!run.outcome.success);
    QVERIFY(run.outcome.message->startsWith(QStringLiteral("Cannot open a.txt-")));
    QVERIFY(run.outcome.message->endsWith(QStringLiteral("Z.txt for writing.")));
    QVERIFY(QDir(QFile::decodeName(folder)).isEmpty());
    QCOMPARE(checksums(path("in")), before);
}

void TestDiskFaults::inputChangesWhileItIsOpened_data()
{
    QTest::addColumn<Change>("change");
    QTest::newRow("truncated") << Change::Truncate;
    QTest::newRow("emptied") << Change::Empty;
    QTest::newRow("grown") << Change::Grow;
    QTest::newRow("deleted") << Change::Delete;
}

// The moment the merge opens b.txt (an inotify event), the child is stopped, the test changes the
// file, and the child goes on: wherever its reads had come, the block holds bytes the file really
// held, and the merge reports what it did. Only the test changes the file, never the merge.
void TestDiskFaults::inputChangesWhileItIsOpened()
{
    QFETCH(Change, change);
    const qsizetype size = 8 * 1024 * 1024;
    const QByteArray original = pattern(size);
    QVERIFY(writeFile(path("in/a.txt"), "alpha\n"));
    QVERIFY(writeFile(path("in/b.txt"), original));
    QVERIFY(writeFile(path("in/c.txt"), "gamma\n"));
    const QList<QUrl> files = {local(path("in/a.txt")), local(path("in/b.txt")), local(path("in/c.txt"))};
    const QByteArray b = path("in/b.txt");

    const int changer = ::open(b.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(changer >= 0);
    const int watch = ::inotify_init1(IN_CLOEXEC);
    QVERIFY(watch >= 0);
    QVERIFY(::inotify_add_watch(watch, b.constData(), IN_OPEN) >= 0);

    bool changed = false;
    const ChildRun run =
        mergeInChild([] { return true; }, files, QFile::decodeName(path("out")),
                     [&](pid_t child) {
                         char event[sizeof(inotify_event) + 256];
                         pollfd ready{watch, POLLIN, 0};
                         if (::poll(&ready, 1, 20000) != 1 || ::read(watch, event, sizeof event) <= 0)
                             return;
                         ::kill(child, SIGSTOP);
                         int status = 0;
                         ::waitpid(child, &status, WUNTRACED);
                         if (change == Change::Truncate)
                             changed = ::ftruncate(changer, 40000) == 0;
                         else if (change == Change::Empty)
                             changed = ::ftruncate(changer, 0) == 0;
                         else if (change == Change::Grow)
                             changed = ::pwrite(changer, "more", 4, size) == 4;
                         else if (change == Change::Delete)
                             changed = ::unlink(b.constData()) == 0;
                         ::kill(child, SIGCONT);
                     });
    ::close(watch);
    ::close(changer);
    QVERIFY(changed);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outcome.calls, 1);
    QVERIFY2(run.outcome.success, qPrintable(run.outcome.message.value_or(QString())));

    // a.txt's block is 9 + 6 + 6 bytes, b.txt's fences 9 + 6, c.txt's block 21.
    const qsizetype read = run.merged.size() - (21 + 9 + 6 + 21);
    qInfo("b.txt held %lld bytes before the change; its block holds %lld", qint64(size), qint64(read));
    QByteArray now = original;
    if (change == Change::Truncate)
        now = original.left(40000);
    else if (change == Change::Empty)
        now.clear();
    else if (change == Change::Grow)
        now = original + "more";
    // The merge reads to the end of the file: at least what the file holds after the change (all
    // of a deleted one), and never more than it ever held.
    QVERIFY(read >= (change == Change::Delete ? size : qMin(now.size(), size)));
    QVERIFY(read <= qMax(now.size(), size));
    const QByteArray body = (original + (change == Change::Grow ? "more" : "")).left(read);
    QCOMPARE(run.merged, block("a.txt", "alpha\n") + block("b.txt", body) + block("c.txt", "gamma\n"));
    QCOMPARE(readAll(path("in/a.txt")), QByteArray("alpha\n"));
    QCOMPARE(readAll(path("in/c.txt")), QByteArray("gamma\n"));
    if (change != Change::Delete)
        QCOMPARE(readAll(b), now);
}

// A file that another process holds under a lease (as a file server does) is not waited for: the
// merge does not block the window for the lease's break time, it stops with the system's reason.
void TestDiskFaults::inputUnderALease()
{
    QVERIFY(writeFile(path("in/a.txt"), "alpha\n"));
    QVERIFY(writeFile(path("in/held.txt"), "held\n"));
    const QByteArray held = path("in/held.txt");
    const int lease = ::open(held.constData(), O_RDWR | O_CLOEXEC);
    QVERIFY(lease >= 0);
    // The lease's break is announced with SIGIO to the whole process, whose default is to end it.
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    QCOMPARE(::sigaction(SIGIO, &ignore, &previous), 0);
    const auto restore = qScopeGuard([&previous, lease] {
        ::fcntl(lease, F_SETLEASE, F_UNLCK);
        ::close(lease);
        ::sigaction(SIGIO, &previous, nullptr);
    });
    if (::fcntl(lease, F_SETLEASE, F_WRLCK) != 0)
        QSKIP("this filesystem takes no leases");

    const ChildRun run = mergeInChild([] { return true; }, {local(path("in/a.txt")), local(held)},
                                      QFile::decodeName(path("out")));
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.outcome.calls, 1);
    QCOMPARE(run.outcome.message,
             failure(QStringLiteral("copying data"), QStringLiteral("held.txt"), osText(EWOULDBLOCK)));
    QCOMPARE(run.merged, block("a.txt", "alpha\n") + "```held.txt\n");
    ::fcntl(lease, F_SETLEASE, F_UNLCK); // or the test's own read would wait out the lease's break
    QCOMPARE(readAll(held), QByteArray("held\n"));
}

// A writer appends to an input for as long as the merge runs, faster than the merge reads (a log
// being written, "yes > f"). The merge copies the file up to the size it had when opened and ends
// while the writer still writes; read to its end, it would run until the writer stopped.
void TestDiskFaults::inputGrowsFasterThanItIsRead()
{
    const qsizetype start = 4 * 1024 * 1024;
    const QByteArray growing = path("in/growing.log");
    QVERIFY(writeFile(growing, pattern(start)));
    QVERIFY(writeFile(path("in/after.txt"), "after\n"));

    std::fflush(stdout);
    const pid_t writer = ::fork();
    QVERIFY(writer >= 0);
    if (writer == 0) {
        // Never more than 1 GiB, whatever the merge does: the writes then fail and the writer ends.
        const rlimit cap{rlim_t(1) << 30, rlim_t(1) << 30};
        ::setrlimit(RLIMIT_FSIZE, &cap);
        ::signal(SIGXFSZ, SIG_IGN);
        const int fd = ::open(growing.constData(), O_WRONLY | O_APPEND | O_CLOEXEC);
        const QByteArray more = pattern(start + 1024 * 1024).right(1024 * 1024);
        while (fd >= 0 && ::write(fd, more.constData(), size_t(more.size())) == more.size()) {
        }
        ::_exit(0);
    }
    auto stopWriter = qScopeGuard([writer] {
        ::kill(writer, SIGKILL);
        ::waitpid(writer, nullptr, 0);
    });
    // The merge begins once the writer has added to the file.
    for (struct stat info{}; ::stat(growing.constData(), &info) == 0 && info.st_size == start;)
        ::sched_yield();

    const support::MergeRun outcome = support::runMerge({local(growing), local(path("in/after.txt"))},
                                                        QUrl::fromLocalFile(QFile::decodeName(path("out"))));
    struct stat atEnd {};
    QCOMPARE(::stat(growing.constData(), &atEnd), 0);
    int status = 0;
    QCOMPARE(::waitpid(writer, &status, WNOHANG), 0); // still writing when the merge ended
    stopWriter.dismiss();
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);

    QCOMPARE(outcome.calls, 1);
    QVERIFY2(outcome.success, qPrintable(outcome.message.value_or(QString())));
    const QStringList written = QDir(QFile::decodeName(path("out"))).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(written.size(), 1);
    const QByteArray merged = readAll(path("out/") + QFile::encodeName(written.first()));
    const qsizetype read = merged.size() - (15 + 6 + block("after.txt", "after\n").size());
    qInfo("growing.log held %lld bytes at the start, %lld when the merge ended; its block holds %lld",
          qint64(start), qint64(atEnd.st_size), qint64(read));
    QVERIFY(read > start);
    QVERIFY(read < atEnd.st_size);
    // Every block whole: what the file held at opening, then the next input.
    const QByteArray body = readAll(growing).left(read);
    QCOMPARE(merged, block("growing.log", body) + block("after.txt", "after\n"));
}

// Another program rewrites the merged file the moment its text was checked for the clipboard, while
// the text is still being copied into memory: the writer waits until the copy is done, and the
// text is what was checked. A text let go before its copy is done lets go of the file at once.
void TestDiskFaults::clipboardTextKeptFromAWriter()
{
    const QByteArray merged = path("out/merged.txt");
    const QByteArray original = pattern(64 * 1024 * 1024);
    QVERIFY(writeFile(merged, original));

    std::optional<platform::Utf8Text> text = platform::readUtf8File(QFile::decodeName(merged)).text;
    QVERIFY(text);
    QProcess writer;
    writer.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("printf changed > \"$1\""),
                                             QStringLiteral("sh"), QFile::decodeName(merged)});
    QVERIFY(writer.waitForStarted());
    QVERIFY(text->bytes() == original);
    QVERIFY(writer.waitForFinished(60000));
    QCOMPARE(writer.exitCode(), 0);
    QCOMPARE(readAll(merged), QByteArray("changed"));

    QVERIFY(writeFile(merged, original));
    text = platform::readUtf8File(QFile::decodeName(merged)).text;
    QVERIFY(text);
    text.reset();
    // Opening for writing without waiting fails with EWOULDBLOCK while anything holds the file.
    const int fd = ::open(merged.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    QVERIFY2(fd >= 0, std::strerror(errno));
    ::close(fd);
}

// A merged file that something still has open for writing cannot be held against writers: its
// text is read and checked in one pass instead, whole before it is handed out.
void TestDiskFaults::clipboardTextOfAFileOpenForWriting()
{
    const QByteArray merged = path("out/merged.txt");
    const QByteArray original = pattern(4 * 1024 * 1024);
    QVERIFY(writeFile(merged, original));
    const int writer = ::open(merged.constData(), O_WRONLY | O_CLOEXEC);
    QVERIFY(writer >= 0);
    const auto closeWriter = qScopeGuard([writer] { ::close(writer); });

    const std::optional<platform::Utf8Text> text = platform::readUtf8File(QFile::decodeName(merged)).text;
    QVERIFY(text);
    QVERIFY(text->bytes() == original);
}

QTEST_GUILESS_MAIN(TestDiskFaults)
#include "tst_diskfaults.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeManager.h"
#include "merge/MergedFileName.h"
#include "support/ChildProcess.h"
#include "support/Files.h"
#include "support/MergeRun.h"
#include "support/SandboxHome.h"
#include "support/Texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

using support::block;
using support::failure;
using support::osText;
using support::pattern;
using support::readAll;
using support::writeFile;

namespace {

// What one merge did, and what stood when its completion ran: the last output and the merged file.
struct MergeRun : support::MergeRun {
    // This is set inside the completion. On failure it still holds whatever was there before the
    // merge.
    std::optional<QUrl> lastOutputAtCompletion;
    QByteArray mergedAtCompletion;
};

// Wraps support::runMerge. Inside the completion it records lastOutputURL and, only on success,
// the merged file's bytes. After a failure, lastOutputURL may name a file that does not exist,
// such as the one init sets.
MergeRun runMerge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir)
{
    MergeRun run;
    // Only the base part is assigned, so the two fields the completion filled in during
    // support::runMerge are not overwritten afterwards.
    static_cast<support::MergeRun&>(run) =
        support::runMerge(files, outputDir, [&run](const support::MergeRun& sofar) {
            run.lastOutputAtCompletion = merge::MergeManager::lastOutputURL;
            if (sofar.success)
                run.mergedAtCompletion = readAll(merge::MergeManager::lastOutputURL->toLocalFile());
        });
    return run;
}

// A fresh folder on a file system other than the one dir is on (tmpfs at /dev/shm); nothing where
// there is no such file system.
std::optional<QTemporaryDir> folderOnAnotherFileSystem(const QString& dir)
{
    // Returns nothing if either stat fails, or if dir and /dev/shm report the same device number.
    struct stat here {};
    struct stat there {};
    if (::stat(QFile::encodeName(dir).constData(), &here) != 0 || ::stat("/dev/shm", &there) != 0 ||
        here.st_dev == there.st_dev)
        return std::nullopt;
    // QTemporaryDir replaces the X's with a unique suffix. The folder is removed when the optional
    // is destroyed.
    std::optional<QTemporaryDir> folder(std::in_place, QStringLiteral("/dev/shm/tarvolo-test-XXXXXX"));
    if (!folder->isValid())
        return std::nullopt;
    return folder;
}

// The small inputs that follow a.txt and b.txt in the exact-byte tests: where they begin, how
// many, and the size of each one's block ("```s000.txt\n", 4000 bytes, "\n```\n\n").
constexpr qint64 kSmallStart = 115 + 9 + 70000 + 6;
constexpr int kSmallCount = 100;
// "```s000.txt\n" is 3 + 8 + 1 = 12 bytes. With the 4000-byte body and the 6-byte closing fence,
// each block is 4018 bytes.
constexpr qint64 kSmallBlock = 12 + 4000 + 6;

enum class UnusableFolder { Missing, RegularFile, ReadOnly, Remote };
enum class AtTheMergedName { Symlink, DanglingSymlink, Fifo, Folder, HardLinkToAnInput, LinkedFromAnInput };
enum class UncopiableInput { Deleted, Folder, Fifo, FifoWithAWriter, Socket, Device };

// The line a failed merge prints to standard output: a cross mark, the message and a newline, all
// in UTF-8.
QByteArray consoleLine(const QString& message)
{
    return (QStringLiteral("❌ ") + message + u'\n').toUtf8();
}

// Merges files into folder in a child process whose files may grow to limit bytes and no further.
// The report holds the completion's success and message; the exit code is how often it ran.
support::ChildOutput mergeUnderSizeLimit(const QList<QUrl>& files, const QString& folder, qint64 limit)
{
    // SIGXFSZ is ignored so that a write past the limit fails with EFBIG instead of killing the
    // child. The soft and hard limits are both set to limit. The number of completion calls
    // becomes the exit code, so calling it twice or not at all is caught.
    return support::runInChild([&](QByteArray& report) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit size{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
        ::setrlimit(RLIMIT_FSIZE, &size);
        int calls = 0;
        merge::MergeManager::merge(
            files, QUrl::fromLocalFile(folder), [&](bool success, std::optional<QString> message) {
                ++calls;
                report += QByteArray::number(int(success)) + ':' + message.value_or(QString()).toUtf8();
            });
        return calls;
    });
}

} // namespace

class TestMergeManager final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void layout_data();
    void layout();
    void sameNameFromTwoFolders();
    void emptyList();
    void defaultSaveFolderIsDownloads();
    void noDownloadsFolderKnown_data();
    void noDownloadsFolderKnown();
    void saveFolderUnusable_data();
    void saveFolderUnusable();
    void somethingAtTheMergedName_data();
    void somethingAtTheMergedName();
    void existingMergedFileIsReplaced_data();
    void existingMergedFileIsReplaced();
    void inputCannotBeCopied_data();
    void inputCannotBeCopied();
    void nameThatIsNotUtf8_data();
    void nameThatIsNotUtf8();
    void failureOnThirdOfFive();
    void writeFailsAtAnExactByte_data();
    void writeFailsAtAnExactByte();
    void largeInputWriteFailsAtAnExactByte_data();
    void largeInputWriteFailsAtAnExactByte();
    void failureKeepsTheEarlierLastOutput();
    void copiedFromAnotherFileSystem();
    void linkToAKernelFile_data();
    void linkToAKernelFile();
    void hiddenFilesLeftByAKilledMergeAreRemoved();

private:
    QString inputPath(const QString& relative) const
    {
        return m_work->filePath(QStringLiteral("in/") + relative);
    }
    QUrl input(const QString& relative, const QByteArray& bytes);
    QString outDir() const { return m_work->filePath(QStringLiteral("out")); }
    // Hidden and system entries are included, so leftover temporary files, links, pipes and
    // sockets all count as written entries.
    QStringList outFiles() const
    {
        return QDir(outDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System |
                                        QDir::Hidden);
    }

    support::SandboxHome m_home;
    // This is rebuilt in init before every test, so each test starts with empty "in" and "out"
    // folders.
    std::optional<QTemporaryDir> m_work;
};

// Every merge of this test finds its Downloads folder in a home of its own, never the real one.
void TestMergeManager::initTestCase()
{
    QVERIFY(m_home.isValid());
    m_home.use();
}

// lastOutputURL is reset to a path that never exists. A test can then tell whether a merge changed
// it, and failing merges must leave it exactly as it was.
void TestMergeManager::init()
{
    m_work.emplace();
    QVERIFY(m_work->isValid());
    QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("in")));
    QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("out")));
    merge::MergeManager::lastOutputURL = QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt"));
}

// Missing parent folders are created, so names such as "one/x.txt" work. A write failure only logs
// a warning, and the URL is returned either way.
QUrl TestMergeManager::input(const QString& relative, const QByteArray& bytes)
{
    const QString path = inputPath(relative);
    QDir().mkpath(QFileInfo(path).path());
    if (!writeFile(path, bytes))
        qWarning("cannot write %s", qPrintable(path));
    return QUrl::fromLocalFile(path);
}

void TestMergeManager::layout_data()
{
    // A block is "```" followed by the name and a newline, then the body, then "\n```\n\n". A body
    // without a final newline still has its closing fence on a line of its own.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QByteArrayList>("bodies");
    QTest::addColumn<QByteArray>("expected");

    // a.txt holds "alpha\n", b.c holds "int x;": 9 + 6 + 6 + 7 + 6 + 6 bytes.
    QTest::newRow("worked example: 40 bytes")
        << QStringList{QStringLiteral("a.txt"), QStringLiteral("b.c")} << QByteArrayList{"alpha\n", "int x;"}
        << QByteArray("```a.txt\nalpha\n\n```\n\n```b.c\nint x;\n```\n\n");
    QTest::newRow("zero-byte input") << QStringList{QStringLiteral("empty.txt")} << QByteArrayList{""}
                                     << QByteArray("```empty.txt\n\n```\n\n");
    // As the exact-byte rows show, reads here come in 32768-byte chunks. So 65536 bytes take two
    // full reads, and 32769 bytes take a second read of one byte.
    QTest::newRow("exactly two reads: 65536 bytes")
        << QStringList{QStringLiteral("big.log")} << QByteArrayList{pattern(65536)}
        << block(QStringLiteral("big.log"), pattern(65536));
    QTest::newRow("a chunk and a bit, between smaller inputs")
        << QStringList{QStringLiteral("one.md"), QStringLiteral("two.bin.txt"), QStringLiteral("three.md")}
        << QByteArrayList{"1", pattern(32769), "3\n"}
        << block(QStringLiteral("one.md"), "1") + block(QStringLiteral("two.bin.txt"), pattern(32769)) +
               block(QStringLiteral("three.md"), "3\n");
    QTest::newRow("fences inside an input are copied unchanged")
        << QStringList{QStringLiteral("README.md")} << QByteArrayList{"```sh\nls\n```\n"}
        << QByteArray("```README.md\n```sh\nls\n```\n\n```\n\n");
    QTest::newRow("bytes are not converted")
        << QStringList{QStringLiteral("crlf.txt"), QStringLiteral("latin1.txt")}
        << QByteArrayList{"a\r\nb\r\n", QByteArray("caf\xe9\0z", 6)}
        << block(QStringLiteral("crlf.txt"), "a\r\nb\r\n") +
               block(QStringLiteral("latin1.txt"), QByteArray("caf\xe9\0z", 6));
    // Large inputs are copied by the kernel where their bytes start at a fast distance (big.log at
    // 9 + 1 + 6 + 12 = 28 past a page: not so where the processor copies slowly there; mid.dat
    // after it: so).
    QTest::newRow("large inputs between small ones")
        << QStringList{QStringLiteral("one.md"), QStringLiteral("big.log"), QStringLiteral("mid.dat"),
                       QStringLiteral("three.md")}
        << QByteArrayList{"1", pattern(2 * 1024 * 1024 + 5), pattern(1024 * 1024 + 4097), "3\n"}
        << block(QStringLiteral("one.md"), "1") +
               block(QStringLiteral("big.log"), pattern(2 * 1024 * 1024 + 5)) +
               block(QStringLiteral("mid.dat"), pattern(1024 * 1024 + 4097)) +
               block(QStringLiteral("three.md"), "3\n");
    QTest::newRow("names as they are: spaces, quotes, non-ASCII")
        << QStringList{QStringLiteral("my \"notes\" \u00e9.txt")} << QByteArrayList{"x"}
        << block(QStringLiteral("my \"notes\" \u00e9.txt"), "x");
}

// Each row's inputs are written under "in", then merged into "out". A successful merge prints
// nothing, calls its completion once, leaves exactly one file, and points lastOutputURL at it.
void TestMergeManager::layout()
{
    QFETCH(QStringList, names);
    QFETCH(QByteArrayList, bodies);
    QFETCH(QByteArray, expected);

    QList<QUrl> files;
    for (qsizetype i = 0; i < names.size(); ++i)
        files.append(input(names[i], bodies[i]));

    const MergeRun run = runMerge(files, QUrl::fromLocalFile(outDir()));
    QCOMPARE(run.calls, 1);
    QVERIFY(run.success);
    QCOMPARE(run.message, std::nullopt);
    QCOMPARE(run.console, QByteArray());

    const QStringList written = outFiles();
    QCOMPARE(written.size(), 1);
    const QUrl merged = QUrl::fromLocalFile(QDir(outDir()).filePath(written.first()));
    QCOMPARE(merge::MergeManager::lastOutputURL, merged);
    QCOMPARE(run.lastOutputAtCompletion, merged);
    QCOMPARE(readAll(merged.toLocalFile()), expected);
    // The completion already sees the whole file, saved and closed with every input.
    QCOMPARE(run.mergedAtCompletion, expected);
    QCOMPARE(run.openFilesAtCompletion, 0);
    QCOMPARE(run.openFilesAfter, 0);
}

// Only the last path component is used, so both blocks carry the same x.txt header and the merged
// name repeats it.
void TestMergeManager::sameNameFromTwoFolders()
{
    const QList<QUrl> files = {input(QStringLiteral("one/x.txt"), "first"),
                               input(QStringLiteral("two/x.txt"), "second")};
    const MergeRun run = runMerge(files, QUrl::fromLocalFile(outDir()));
    QCOMPARE(run.calls, 1);
    QVERIFY(run.success);
    QCOMPARE(readAll(merge::MergeManager::lastOutputURL->toLocalFile()),
             block(QStringLiteral("x.txt"), "first") + block(QStringLiteral("x.txt"), "second"));
    QVERIFY(merge::MergeManager::lastOutputURL->fileName().startsWith(QStringLiteral("x.txt-x.txt-")));
}

// An empty list fails at once. No file is written, nothing is printed and lastOutputURL keeps its
// earlier value.
void TestMergeManager::emptyList()
{
    const MergeRun run = runMerge({}, QUrl::fromLocalFile(outDir()));
    QCOMPARE(run.calls, 1);
    QVERIFY(!run.success);
    QCOMPARE(run.message, QStringLiteral("No files were dropped."));
    QCOMPARE(run.console, QByteArray());
    QCOMPARE(outFiles(), QStringList());
    QCOMPARE(merge::MergeManager::lastOutputURL, QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt")));
}

// With no save folder given, the merge writes to Downloads under the sandbox home. The file is
// removed afterwards, because the sandbox lasts for the whole test case and a later test expects
// that Downloads folder to be empty.
void TestMergeManager::defaultSaveFolderIsDownloads()
{
    const QString downloads = m_home.filePath(QStringLiteral("Downloads"));
    const MergeRun run = runMerge({input(QStringLiteral("a.txt"), "alpha\n")}, std::nullopt);
    QCOMPARE(run.calls, 1);
    QVERIFY(run.success);
    QCOMPARE(merge::MergeManager::lastOutputURL->adjusted(QUrl::RemoveFilename | QUrl::StripTrailingSlash),
             QUrl::fromLocalFile(downloads));
    QCOMPARE(readAll(merge::MergeManager::lastOutputURL->toLocalFile()),
             block(QStringLiteral("a.txt"), "alpha\n"));
    QVERIFY(QFile::remove(merge::MergeManager::lastOutputURL->toLocalFile()));
}

void TestMergeManager::noDownloadsFolderKnown_data()
{
    QTest::addColumn<QByteArray>("home");
    QTest::newRow("HOME unset") << QByteArray();
    QTest::newRow("HOME empty") << QByteArray("");
    QTest::newRow("HOME relative") << QByteArray("relative/home");
}

// Without a home folder Qt would answer "/Downloads"; the merge must not write there or anywhere.
void TestMergeManager::noDownloadsFolderKnown()
{
    // HOME and XDG_CONFIG_HOME are saved and restored around the merge. XDG_CONFIG_HOME is unset
    // so that only the HOME value of each row affects where Downloads is looked for.
    QFETCH(QByteArray, home);
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    const bool rootDownloadsExisted = QFileInfo::exists(QStringLiteral("/Downloads"));
    qunsetenv("XDG_CONFIG_HOME");
    if (home.isNull())
        qunsetenv("HOME");
    else
        qputenv("HOME", home);

    const MergeRun run = runMerge({input(QStringLiteral("a.txt"), "alpha\n")}, std::nullopt);
    qputenv("HOME", savedHome);
    qputenv("XDG_CONFIG_HOME", savedConfig);

    QCOMPARE(run.calls, 1);
    QVERIFY(!run.success);
    QCOMPARE(run.message, QStringLiteral("No Downloads folder was found. Choose a save folder first."));
    QCOMPARE(run.console, QByteArray());
    QCOMPARE(merge::MergeManager::lastOutputURL, QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt")));
    // Whether /Downloads exists must be the same before and after the merge, so a missing home
    // never leads to a write at the root.
    QCOMPARE(QFileInfo::exists(QStringLiteral("/Downloads")), rootDownloadsExisted);
    QCOMPARE(QDir(m_home.filePath(QStringLiteral("Downloads"))).isEmpty(), true);
    QVERIFY(!QFileInfo::exists(m_work->filePath(QStringLiteral("relative"))));
}

void TestMergeManager::saveFolderUnusable_data()
{
    QTest::addColumn<UnusableFolder>("kind");
    QTest::newRow("missing") << UnusableFolder::Missing;
    QTest::newRow("a regular file") << UnusableFolder::RegularFile;
    QTest::newRow("read-only") << UnusableFolder::ReadOnly;
    QTest::newRow("not a local folder") << UnusableFolder::Remote;
}

// Every kind of unusable folder must fail in the same way, naming the merged file, printing
// nothing and keeping no files open. The middle of the message holds the current time, so only its
// start and end are checked. The 683c9c hash matches the worked example for a.txt and b.c.
void TestMergeManager::saveFolderUnusable()
{
    QFETCH(UnusableFolder, kind);
    QUrl folder = QUrl::fromLocalFile(m_work->filePath(QStringLiteral("nowhere")));
    if (kind == UnusableFolder::RegularFile) {
        QVERIFY(writeFile(m_work->filePath(QStringLiteral("nowhere")), "not a folder"));
    } else if (kind == UnusableFolder::ReadOnly) {
        // Root ignores permission bits, so the read-only row could not fail for root and is
        // skipped.
        if (::geteuid() == 0)
            QSKIP("root writes into read-only folders");
        QVERIFY(QDir(m_work->path()).mkdir(QStringLiteral("nowhere")));
        QVERIFY(QFile::setPermissions(folder.toLocalFile(), QFile::ReadOwner | QFile::ExeOwner));
    } else if (kind == UnusableFolder::Remote) {
        // A non-file URL can never be used as a local save folder.
        folder = QUrl(QStringLiteral("https://example.invalid/folder"));
    }

    const QList<QUrl> files = {input(QStringLiteral("a.txt"), "alpha\n"),
                               input(QStringLiteral("b.c"), "int x;")};
    const MergeRun run = runMerge(files, folder);
    QCOMPARE(run.calls, 1);
    QVERIFY(!run.success);
    QVERIFY(run.message->startsWith(QStringLiteral("Cannot open a.txt-b.c-683c9c-")));
    QVERIFY(run.message->endsWith(QStringLiteral("Z.txt for writing.")));
    QCOMPARE(run.console, QByteArray());
    QCOMPARE(run.openFilesAfter, 0);
    QCOMPARE(merge::MergeManager::lastOutputURL, QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt")));
    if (kind == UnusableFolder::Missing)
        QVERIFY(!QFileInfo::exists(folder.toLocalFile()));
    else if (kind == UnusableFolder::RegularFile)
        QCOMPARE(readAll(folder.toLocalFile()), QByteArray("not a folder"));
    else if (kind == UnusableFolder::ReadOnly)
        QVERIFY(QDir(folder.toLocalFile()).isEmpty());
}

void TestMergeManager::somethingAtTheMergedName_data()
{
    QTest::addColumn<AtTheMergedName>("kind");
    QTest::newRow("symlink to a file") << AtTheMergedName::Symlink;
    QTest::newRow("dangling symlink") << AtTheMergedName::DanglingSymlink;
    QTest::newRow("named pipe") << AtTheMergedName::Fifo;
    QTest::newRow("folder") << AtTheMergedName::Folder;
    QTest::newRow("hard link to an input") << AtTheMergedName::HardLinkToAnInput;
    QTest::newRow("an input that is a link to the file at the merged name")
        << AtTheMergedName::LinkedFromAnInput;
}

// The merged file's name holds the current second; what is placed there is placed again if the
// clock ticks before the merge reads it.
void TestMergeManager::somethingAtTheMergedName()
{
    QFETCH(AtTheMergedName, kind);
    const QUrl keep = input(QStringLiteral("keep.txt"), "precious input\n");
    const QString target = m_work->filePath(QStringLiteral("target.txt"));
    QVERIFY(writeFile(target, "precious target\n"));
    const QString linkInput = inputPath(QStringLiteral("link.txt"));
    // In the linked-input case, a second input is a symbolic link to the very file at the merged
    // name. Writing that file would overwrite one of its own inputs.
    const QList<QUrl> files = kind == AtTheMergedName::LinkedFromAnInput
                                  ? QList<QUrl>{keep, QUrl::fromLocalFile(linkInput)}
                                  : QList<QUrl>{keep};

    MergeRun run;
    QString name;
    QString placed;
    for (int attempt = 0; attempt < 5; ++attempt) {
        name = merge::mergedFileName(files, QDateTime::currentDateTimeUtc());
        placed = QDir(outDir()).filePath(name);
        const QByteArray at = QFile::encodeName(placed);
        // Each kind puts something other than a fresh regular file at the merged name. That is a
        // link into target, a link to a name that does not exist, a pipe, a folder, or a second
        // name for keep.txt's data.
        if (kind == AtTheMergedName::Symlink)
            QCOMPARE(::symlink(QFile::encodeName(target).constData(), at.constData()), 0);
        else if (kind == AtTheMergedName::DanglingSymlink)
            QCOMPARE(::symlink(QFile::encodeName(m_work->filePath(QStringLiteral("never"))).constData(),
                               at.constData()),
                     0);
        else if (kind == AtTheMergedName::Fifo)
            QCOMPARE(::mkfifo(at.constData(), 0600), 0);
        else if (kind == AtTheMergedName::Folder)
            QVERIFY(QDir().mkdir(placed));
        else if (kind == AtTheMergedName::HardLinkToAnInput)
            QCOMPARE(::link(QFile::encodeName(keep.toLocalFile()).constData(), at.constData()), 0);
        else if (kind == AtTheMergedName::LinkedFromAnInput) {
            // The link is removed and made again on each attempt, because each attempt uses a new
            // name.
            QVERIFY(writeFile(placed, "an earlier merge\n"));
            QFile::remove(linkInput);
            QCOMPARE(::symlink(at.constData(), QFile::encodeName(linkInput).constData()), 0);
        }
        // Should the second tick between naming and merging, the merge takes the next second's name
        // and succeeds; the next attempt then starts again from the earlier merge.
        merge::MergeManager::lastOutputURL = QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt"));
        run = runMerge(files, QUrl::fromLocalFile(outDir()));
        if (run.message && run.message->contains(name))
            break;
    }

    QCOMPARE(run.calls, 1);
    QVERIFY(!run.success);
    QCOMPARE(run.message, QStringLiteral("Cannot open ") + name + QStringLiteral(" for writing."));
    QCOMPARE(run.console, QByteArray());
    QCOMPARE(run.openFilesAfter, 0);
    QCOMPARE(merge::MergeManager::lastOutputURL, QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt")));
    // Neither the input nor the link's target may be written through the obstacle.
    QCOMPARE(readAll(keep.toLocalFile()), QByteArray("precious input\n"));
    QCOMPARE(readAll(target), QByteArray("precious target\n"));
    // The dangling link must not be followed to create its target.
    QVERIFY(!QFileInfo::exists(m_work->filePath(QStringLiteral("never"))));
    if (kind == AtTheMergedName::Symlink || kind == AtTheMergedName::DanglingSymlink)
        QVERIFY(QFileInfo(placed).isSymLink());
    if (kind == AtTheMergedName::LinkedFromAnInput)
        QCOMPARE(readAll(placed), QByteArray("an earlier merge\n"));
    // A failed merge must not leave any hidden temporary file behind.
    for (const QString& entry : outFiles())
        QVERIFY2(!entry.startsWith(u'.'), qPrintable(entry));
}

void TestMergeManager::existingMergedFileIsReplaced_data()
{
    QTest::addColumn<bool>("hardLink");
    QTest::newRow("an earlier merge of the same name") << false;
    QTest::newRow("a hard link to a file outside the save folder") << true;
}

// Two merges of one list within a second share a name: the second replaces the first one's file
// whole. A file linked to the name keeps its bytes: the name is given to the new file, the linked
// file is never written.
void TestMergeManager::existingMergedFileIsReplaced()
{
    QFETCH(bool, hardLink);
    const QList<QUrl> files = {input(QStringLiteral("a.txt"), "alpha\n")};
    const QString outside = m_work->filePath(QStringLiteral("outside.txt"));
    // 100000 bytes is far longer than the new 21-byte block. If the old file were only written
    // over in place, its tail would still show.
    QVERIFY(writeFile(outside, pattern(100000)));
    MergeRun run;
    QString name;
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The loop repeats until the merge falls within the same second as the placed file, so
        // that the two really share a name.
        name = merge::mergedFileName(files, QDateTime::currentDateTimeUtc());
        const QString placed = QDir(outDir()).filePath(name);
        if (hardLink)
            QCOMPARE(::link(QFile::encodeName(outside).constData(), QFile::encodeName(placed).constData()),
                     0);
        else
            QVERIFY(writeFile(placed, pattern(100000)));
        run = runMerge(files, QUrl::fromLocalFile(outDir()));
        if (merge::MergeManager::lastOutputURL->fileName() == name)
            break;
    }
    QCOMPARE(run.calls, 1);
    QVERIFY(run.success);
    QCOMPARE(merge::MergeManager::lastOutputURL->fileName(), name);
    QCOMPARE(readAll(merge::MergeManager::lastOutputURL->toLocalFile()),
             block(QStringLiteral("a.txt"), "alpha\n"));
    // The outside file, which may share its data with the name through a hard link, keeps all
    // 100000 bytes.
    QCOMPARE(readAll(outside), pattern(100000));
    QVERIFY(outFiles().contains(name));
    for (const QString& entry : outFiles())
        QVERIFY2(!entry.startsWith(u'.'), qPrintable(entry));
}

void TestMergeManager::inputCannotBeCopied_data()
{
    QTest::addColumn<UncopiableInput>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    QTest::newRow("deleted after it was listed")
        << UncopiableInput::Deleted << QStringLiteral("gone.txt") << osText(ENOENT);
    QTest::newRow("a folder") << UncopiableInput::Folder << QStringLiteral("src") << osText(EISDIR);
    QTest::newRow("a named pipe") << UncopiableInput::Fifo << QStringLiteral("pipe")
                                  << QStringLiteral("Is a named pipe (FIFO), not a regular file");
    QTest::newRow("a named pipe with a writer that never writes")
        << UncopiableInput::FifoWithAWriter << QStringLiteral("pipe")
        << QStringLiteral("Is a named pipe (FIFO), not a regular file");
    QTest::newRow("a socket") << UncopiableInput::Socket << QStringLiteral("sock")
                              << QStringLiteral("Is a socket, not a regular file");
    QTest::newRow("an endless device") << UncopiableInput::Device << QStringLiteral("zero")
                                       << QStringLiteral("Is a character device, not a regular file");
}

// The first input copies fine. The second cannot be copied for the reason in its row, and the
// third must never be reached. The merged file is left holding the first block and the failing
// input's opening fence. The failure is reported once, printed once, and lastOutputURL is left
// unchanged.
void TestMergeManager::inputCannotBeCopied()
{
    QFETCH(UncopiableInput, kind);
    QFETCH(QString, name);
    QFETCH(QString, description);

    const QUrl first = input(QStringLiteral("first.txt"), "ok\n");
    QString path = inputPath(name);
    int writer = -1;
    if (kind == UncopiableInput::Deleted) {
        input(name, "soon gone");
        QVERIFY(QFile::remove(path));
    } else if (kind == UncopiableInput::Folder) {
        input(name + QStringLiteral("/main.c"), "int main;");
    } else if (kind == UncopiableInput::Fifo || kind == UncopiableInput::FifoWithAWriter) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
        if (kind == UncopiableInput::FifoWithAWriter) {
            // A non-blocking write-only open of a FIFO fails while no reader has it open. So a
            // reader is opened first, then closed once the writer holds the pipe. After that the
            // pipe has a writer that never writes, and reading it would wait forever.
            const int reader = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK);
            writer = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            ::close(reader);
            QVERIFY(writer >= 0);
        }
    } else if (kind == UncopiableInput::Socket) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray encoded = QFile::encodeName(path);
        // The path plus its terminating NUL must fit in sun_path. Because address was zeroed
        // first, the byte after the copied name is already NUL.
        QVERIFY(encoded.size() < qsizetype(sizeof address.sun_path));
        std::memcpy(address.sun_path, encoded.constData(), static_cast<std::size_t>(encoded.size()));
        // Binding creates the socket file. It stays in the folder after the descriptor is closed.
        QCOMPARE(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ::close(fd);
    } else if (kind == UncopiableInput::Device) {
        // /dev/zero never ends, so copying it would never finish.
        path = QStringLiteral("/dev/zero");
        if (!QFileInfo::exists(path))
            QSKIP("no /dev/zero here");
    }
    const QUrl failing = QUrl::fromLocalFile(path);
    const QUrl after = input(QStringLiteral("after.txt"), "never copied");

    const MergeRun run = runMerge({first, failing, after}, QUrl::fromLocalFile(outDir()));
    if (writer >= 0)
        ::close(writer);

    const QString message = failure(QStringLiteral("copying data"), name, description);
    QCOMPARE(run.calls, 1);
    QVERIFY(!run.success);
    QCOMPARE(run.message, message);
    QCOMPARE(run.console, consoleLine(message));
    QCOMPARE(run.openFilesAfter, 0);
    QCOMPARE(merge::MergeManager::lastOutputURL, QUrl::fromLocalFile(QStringLiteral("/earlier/merge.txt")));
    const QStringList written = outFiles();
    QCOMPARE(written.size(), 1);
    QCOMPARE(readAll(QDir(outDir()).filePath(written.first())),
             block(QStringLiteral("first.txt"), "ok\n") + "```" + name.toUtf8() + '\n');
}

void TestMergeManager::nameThatIsNotUtf8_data()
{
    QTest::addColumn<bool>("asSaveFolder");
    QTest::newRow("an input") << false;
    QTest::newRow("the save folder") << true;
}

// Bytes that are not UTF-8 come back from Qt as U+FFFD, the name of a different file or folder,
// which is placed here to be wrongly taken.
void TestMergeManager::nameThatIsNotUtf8()
{
    QFETCH(bool, asSaveFolder);
    const QByteArray raw = QFile::encodeName(m_work->path()) + "/caf\xe9";
    const QString decoy = QFile::decodeName(raw);
    QVERIFY(decoy.endsWith(u'\xfffd'));
    // The raw name is removed whether it became a file or a folder. Whichever of unlink and rmdir
    // does not fit simply fails.
    const auto removeRaw = qScopeGuard([&raw] {
        ::unlink(raw.constData());
        ::rmdir(raw.constData());
    });
    // The bytes are percent-encoded with '/' kept, so the URL holds the exact name bytes instead
    // of their decoded form.
    const QUrl rawLocation = QUrl::fromEncoded("file://" + raw.toPercentEncoding("/"));
    const QUrl first = input(QStringLiteral("first.txt"), "ok\n");

    MergeRun run;
    if (asSaveFolder) {
        QCOMPARE(::mkdir(raw.constData(), 0700), 0);
        QVERIFY(QDir().mkdir(decoy));
        // The merge must refuse the raw folder and must also write nothing into the decoy folder
        // Qt would have named instead.
        run = runMerge({first}, rawLocation);
        QVERIFY(run.message->startsWith(QStringLiteral("Cannot open first.txt-")));
        QVERIFY(run.message->endsWith(QStringLiteral("Z.txt for writing.")));
        QVERIFY(QDir(decoy).isEmpty());
    } else {
        const int fd = ::open(raw.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        ::close(fd);
        QVERIFY(writeFile(decoy, "another file\n"));
        run = runMerge({first, rawLocation}, QUrl::fromLocalFile(outDir()));
        const QString message = failure(QStringLiteral("copying data"), QStringLiteral("caf\ufffd"),
                                        QStringLiteral("The file name is not valid UTF-8"));
        QCOMPARE(run.message, message);
        QCOMPARE(run.console, consoleLine(message));
        const QStringList written = outFiles();
        QCOMPARE(written.size(), 1);
        // The header names the input with the UTF-8 bytes of U+FFFD, while the decoy's contents
        // are never copied.
        QCOMPARE(readAll(QDir(outDir()).filePath(written.first())),
                 block(QStringLiteral("first.txt"), "ok\n") + "```caf\xef\xbf\xbd\n");
    }
    QCOMPARE(run.calls, 1);
    QVERIFY(!run.success);
}

// The third of five inputs is deleted after the list is made. The merge stops there, so f4 and f5
// never appear, and only f3's opening fence follows the first two blocks.
void TestMergeManager::failureOnThirdOfFive()
{
    QList<QUrl> files;
    for (int i = 1; i <= 5; ++i)
        files.append(input(QStringLiteral("f%1.txt").arg(i), QByteArray::number(i)));
    QVERIFY(QFile::remove(files[2].toLocalFile()));

    const MergeRun run = runMerge(files, QUrl::fromLocalFile(outDir()));
    QCOMPARE(run.calls, 1);
    QCOMPARE(run.message, failure(QStringLiteral("copying data"), QStringLiteral("f3.txt"), osText(ENOENT)));
    const QStringList written = outFiles();
    QCOMPARE(written.size(), 1);
    QCOMPARE(readAll(QDir(outDir()).filePath(written.first())),
             block(QStringLiteral("f1.txt"), "1") + block(QStringLiteral("f2.txt"), "2") + "```f3.txt\n");
}

void TestMergeManager::writeFailsAtAnExactByte_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elsewhere"); // b.txt on another file system

    // a.txt's block is 115 bytes (9 + 100 + 6); b.txt's opening fence 9, its body 70000 bytes.
    // Then come kSmallCount small inputs, s000.txt on, each a block of kSmallBlock bytes; their
    // bytes are written out together, the first time once 256 KiB of them are gathered.
    QTest::newRow("first opening fence")
        << qint64(2) << QStringLiteral("writing header") << QStringLiteral("a.txt") << false;
    // 115 + 4 leaves a.txt's block whole and only the first 4 of the 9 bytes of b.txt's fence.
    QTest::newRow("second opening fence")
        << qint64(115 + 4) << QStringLiteral("writing header") << QStringLiteral("b.txt") << false;
    QTest::newRow("the only chunk of a small input")
        << qint64(9 + 60) << QStringLiteral("copying data") << QStringLiteral("a.txt") << false;
    QTest::newRow("first chunk") << qint64(115 + 9 + 1) << QStringLiteral("copying data")
                                 << QStringLiteral("b.txt") << false;
    // The limit falls 1000 bytes into b.txt's second 32768-byte read.
    QTest::newRow("second chunk") << qint64(115 + 9 + 32768 + 1000) << QStringLiteral("copying data")
                                  << QStringLiteral("b.txt") << false;
    QTest::newRow("closing fence") << qint64(115 + 9 + 70000 + 2) << QStringLiteral("writing footer")
                                   << QStringLiteral("b.txt") << false;
    // The closing fence is 6 bytes including the blank line. A limit 5 bytes into it leaves out
    // only the final newline.
    QTest::newRow("last closing fence, all but its last byte")
        << qint64(115 + 9 + 70000 + 5) << QStringLiteral("writing footer") << QStringLiteral("b.txt")
        << false;
    QTest::newRow("first chunk, from another file system")
        << qint64(115 + 9 + 1) << QStringLiteral("copying data") << QStringLiteral("b.txt") << true;
    QTest::newRow("third chunk, from another file system")
        << qint64(115 + 9 + 65536 + 7) << QStringLiteral("copying data") << QStringLiteral("b.txt") << true;
    QTest::newRow("closing fence, after another file system")
        << qint64(115 + 9 + 70000 + 3) << QStringLiteral("writing footer") << QStringLiteral("b.txt") << true;

    // Gives the offset, in the merged file, of the given point within small input number index.
    // For example, small(10, 19) is 70130 + 10 × 4018 + 19.
    const auto small = [](int index, qint64 offset) {
        return kSmallStart + index * kSmallBlock + offset;
    };
    // 256 KiB is 262144 bytes, or about 65.2 blocks of 4018, so s000 through s065 are gathered
    // before the first write. The rows for s010 and s050 fall inside that first batch, and those
    // for s070 and s090 fall after it.
    QTest::newRow("a small input's only chunk, gathered with those before it")
        << small(10, 12 + 7) << QStringLiteral("copying data") << QStringLiteral("s010.txt") << false;
    QTest::newRow("a small input's closing fence, gathered with those before it")
        << small(50, 12 + 4000 + 1) << QStringLiteral("writing footer") << QStringLiteral("s050.txt")
        << false;
    QTest::newRow("a small input's opening fence, after gathered bytes were written")
        << small(70, 5) << QStringLiteral("writing header") << QStringLiteral("s070.txt") << false;
    QTest::newRow("a small input's only chunk, after gathered bytes were written")
        << small(90, 12 + 3999) << QStringLiteral("copying data") << QStringLiteral("s090.txt") << false;
}

// The file-size limit is set in a forked child, so the write that crosses it fails with EFBIG
// after the bytes below the limit are written.
void TestMergeManager::writeFailsAtAnExactByte()
{
    QFETCH(qint64, limit);
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(bool, elsewhere);

    // The constants above assume a 100-byte a.txt and a 70000-byte b.txt.
    const QByteArray a = pattern(100);
    const QByteArray b = pattern(70000);
    std::optional<QTemporaryDir> other;
    if (elsewhere) {
        other = folderOnAnotherFileSystem(outDir());
        if (!other)
            QSKIP("no second file system (tmpfs at /dev/shm) here");
        QVERIFY(writeFile(other->filePath(QStringLiteral("b.txt")), b));
    }
    QList<QUrl> files = {input(QStringLiteral("a.txt"), a),
                         elsewhere ? QUrl::fromLocalFile(other->filePath(QStringLiteral("b.txt")))
                                   : input(QStringLiteral("b.txt"), b)};
    QByteArray whole = block(QStringLiteral("a.txt"), a) + block(QStringLiteral("b.txt"), b);
    // Checks that the constants match the blocks as they are actually built.
    QCOMPARE(whole.size(), kSmallStart);
    for (int i = 0; i < kSmallCount; ++i) {
        const QString name = QStringLiteral("s%1.txt").arg(i, 3, 10, QLatin1Char('0'));
        // Each small body is the last 4000 bytes of a longer pattern, so each one differs from the
        // others and a block written in the wrong place would be seen.
        const QByteArray body = pattern(4000 + i).right(4000);
        files.append(input(name, body));
        whole += block(name, body);
    }
    QCOMPARE(whole.size(), kSmallStart + kSmallCount * kSmallBlock);

    const support::ChildOutput child = mergeUnderSizeLimit(files, outDir(), limit);

    QCOMPARE(child.exitCode, 1); // the completion ran exactly once
    const QString message = failure(action, name, osText(EFBIG));
    QCOMPARE(QString::fromUtf8(child.report), QStringLiteral("0:") + message);
    QCOMPARE(child.console, consoleLine(message));
    const QStringList written = outFiles();
    QCOMPARE(written.size(), 1);
    // Exactly the bytes below the limit must be in the file. This holds even when they were
    // gathered and written in one batch.
    QCOMPARE(readAll(QDir(outDir()).filePath(written.first())), whole.left(limit));
}

void TestMergeManager::largeInputWriteFailsAtAnExactByte_data()
{
    // With start at 126, a.txt's body is 100 bytes. With start at 4116, it is 4090.
    QTest::addColumn<qint64>("start"); // where big.txt's bytes start in the merged file
    QTest::addColumn<qint64>("limit"); // past that
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elsewhere"); // big.txt on another file system

    // a.txt comes first, its body as long as puts big.txt's bytes at the start given: 126 past a
    // page, where the kernel copies them straight into the merged file a MiB at a time, or 20 past
    // one, where they are read into the buffer instead on a processor that copies slowly there.
    constexpr qint64 size = 3 * 1024 * 1024 + 777;
    constexpr qint64 mib = 1024 * 1024;
    const QString data = QStringLiteral("copying data");
    const QString big = QStringLiteral("big.txt");
    // A limit of -3 falls inside big.txt's 11-byte opening fence, leaving 8 of its bytes.
    QTest::newRow("its opening fence")
        << qint64(126) << qint64(-3) << QStringLiteral("writing header") << big << false;
    QTest::newRow("its first byte") << qint64(126) << qint64(0) << data << big << false;
    QTest::newRow("its second byte") << qint64(126) << qint64(1) << data << big << false;
    QTest::newRow("the first byte of its second MiB") << qint64(126) << mib << data << big << false;
    QTest::newRow("within its third MiB") << qint64(126) << 2 * mib + 5000 << data << big << false;
    QTest::newRow("its last byte") << qint64(126) << size - 1 << data << big << false;
    QTest::newRow("its closing fence")
        << qint64(126) << size + 2 << QStringLiteral("writing footer") << big << false;
    // size + 6 is where z.txt's 9-byte fence begins, and 4 more bytes are written into it.
    QTest::newRow("the next input's opening fence")
        << qint64(126) << size + 6 + 4 << QStringLiteral("writing header") << QStringLiteral("z.txt")
        << false;
    QTest::newRow("within its second MiB, from another file system")
        << qint64(126) << mib + 3 << data << big << true;
    QTest::newRow("within its second MiB, 20 past a page")
        << qint64(4096 + 20) << mib + 3 << data << big << false;
}

// The same file-size limit for a large input, copied straight by the kernel or read: the merged
// file holds the bytes below the limit, and the step that could not be written is told.
void TestMergeManager::largeInputWriteFailsAtAnExactByte()
{
    QFETCH(qint64, start);
    QFETCH(qint64, limit);
    QFETCH(QString, action);
    QFETCH(QString, name);
    QFETCH(bool, elsewhere);
    // The rows give limits counted from where big.txt's body starts. Here they become counts from
    // the start of the file.
    limit += start;

    // Subtracts a.txt's fence (9 bytes), its closing fence (6) and big.txt's fence "```big.txt\n"
    // (11), so that big.txt's body begins exactly at start.
    const QByteArray a = pattern(start - 9 - 6 - 11);
    const QByteArray b = pattern(3 * 1024 * 1024 + 777);
    std::optional<QTemporaryDir> other;
    QUrl bigInput;
    if (elsewhere) {
        other = folderOnAnotherFileSystem(outDir());
        if (!other)
            QSKIP("no second file system (tmpfs at /dev/shm) here");
        QVERIFY(writeFile(other->filePath(QStringLiteral("big.txt")), b));
        bigInput = QUrl::fromLocalFile(other->filePath(QStringLiteral("big.txt")));
    } else {
        bigInput = input(QStringLiteral("big.txt"), b);
    }
    const QList<QUrl> files = {input(QStringLiteral("a.txt"), a), bigInput,
                               input(QStringLiteral("z.txt"), "last\n")};
    const QByteArray whole = block(QStringLiteral("a.txt"), a) + block(QStringLiteral("big.txt"), b) +
                             block(QStringLiteral("z.txt"), "last\n");
    // Checks that big.txt's body really begins at the offset the row intends.
    QCOMPARE(whole.indexOf(b), start);

    const support::ChildOutput child = mergeUnderSizeLimit(files, outDir(), limit);

    QCOMPARE(child.exitCode, 1);
    const QString message = failure(action, name, osText(EFBIG));
    QCOMPARE(QString::fromUtf8(child.report), QStringLiteral("0:") + message);
    QCOMPARE(child.console, consoleLine(message));
    const QStringList written = outFiles();
    QCOMPARE(written.size(), 1);
    QCOMPARE(readAll(QDir(outDir()).filePath(written.first())), whole.left(limit));
}

// A successful merge sets lastOutputURL. A later failed merge, here with a missing input, must
// leave it pointing at that earlier file.
void TestMergeManager::failureKeepsTheEarlierLastOutput()
{
    const MergeRun first =
        runMerge({input(QStringLiteral("a.txt"), "alpha\n")}, QUrl::fromLocalFile(outDir()));
    QVERIFY(first.success);
    const std::optional<QUrl> earlier = merge::MergeManager::lastOutputURL;
    QVERIFY(earlier && earlier->fileName().startsWith(QStringLiteral("a.txt-")));

    const MergeRun second = runMerge({QUrl::fromLocalFile(inputPath(QStringLiteral("missing.txt")))},
                                     QUrl::fromLocalFile(outDir()));
    QCOMPARE(second.calls, 1);
    QVERIFY(!second.success);
    QCOMPARE(merge::MergeManager::lastOutputURL, earlier);
}

// An input on another file system, between two on this one, is copied like any other, byte for byte.
void TestMergeManager::copiedFromAnotherFileSystem()
{
    const QByteArray before = pattern(40000);
    const QByteArray after = "after\n";
    std::optional<QTemporaryDir> other = folderOnAnotherFileSystem(outDir());
    if (!other)
        QSKIP("no second file system (tmpfs at /dev/shm) here");
    const QString middlePath = other->filePath(QStringLiteral("far.log"));
    QVERIFY(writeFile(middlePath, pattern(100000)));
    // The expected bytes are read back from the file itself rather than rebuilt from the pattern.
    const QByteArray middle = readAll(middlePath);

    const MergeRun run =
        runMerge({input(QStringLiteral("before.txt"), before), QUrl::fromLocalFile(middlePath),
                  input(QStringLiteral("after.txt"), after)},
                 QUrl::fromLocalFile(outDir()));
    QCOMPARE(run.calls, 1);
    QVERIFY(run.success);
    QCOMPARE(run.console, QByteArray());
    QCOMPARE(run.openFilesAfter, 0);
    QCOMPARE(run.mergedAtCompletion, block(QStringLiteral("before.txt"), before) +
                                         block(QStringLiteral("far.log"), middle) +
                                         block(QStringLiteral("after.txt"), after));
}

void TestMergeManager::linkToAKernelFile_data()
{
    // An empty target is the check row: the link leads to an ordinary file that must be merged
    // normally.
    QTest::addColumn<QString>("target");
    QTest::newRow("/proc/self/environ: the process's secrets") << QStringLiteral("/proc/self/environ");
    QTest::newRow("/proc/self/pagemap: size 0, endless") << QStringLiteral("/proc/self/pagemap");
    QTest::newRow("/proc/version: size 0, one line") << QStringLiteral("/proc/version");
    QTest::newRow("a /sys file: size 4096") << QStringLiteral("/sys/kernel/uevent_seqnum");
    QTest::newRow("a regular file") << QString();
}

// A link with an innocent name is followed, as links are; one that leads to a file the kernel makes
// up is refused like a device, before a byte of it is read.
void TestMergeManager::linkToAKernelFile()
{
    QFETCH(QString, target);
    const QUrl first = input(QStringLiteral("first.txt"), "ok\n");
    const QString linked =
        target.isEmpty() ? input(QStringLiteral("real.md"), "# Notes\n").toLocalFile() : target;
    if (!QFileInfo::exists(linked))
        QSKIP("no such file here");
    // The input is a symbolic link named notes.md. The refusal message and the header both use the
    // link's name, not its target's.
    QVERIFY(QFile::link(linked, inputPath(QStringLiteral("notes.md"))));

    const MergeRun run = runMerge({first, QUrl::fromLocalFile(inputPath(QStringLiteral("notes.md")))},
                                  QUrl::fromLocalFile(outDir()));
    QCOMPARE(run.calls, 1);
    QCOMPARE(run.openFilesAfter, 0);
    const QStringList written = outFiles();
    QCOMPARE(written.size(), 1);
    const QByteArray merged = readAll(QDir(outDir()).filePath(written.first()));
    if (target.isEmpty()) {
        QVERIFY(run.success);
        QCOMPARE(merged,
                 block(QStringLiteral("first.txt"), "ok\n") + block(QStringLiteral("notes.md"), "# Notes\n"));
        return;
    }
    const QString message =
        failure(QStringLiteral("copying data"), QStringLiteral("notes.md"),
                QStringLiteral("Is a file of the kernel (/proc, /sys), not a regular file"));
    QVERIFY(!run.success);
    QCOMPARE(run.message, message);
    QCOMPARE(run.console, consoleLine(message));
    // On refusal, the opening fence has already been written, but not a single byte of the kernel
    // file.
    QCOMPARE(merged, block(QStringLiteral("first.txt"), "ok\n") + "```notes.md\n");
}

// The next merge into a folder removes the hidden files that merges killed there left, and nothing
// else: not one a running merge holds, not a name that is only like ours, not a link or a folder.
void TestMergeManager::hiddenFilesLeftByAKilledMergeAreRemoved()
{
    const QDir out(outDir());
    // Removed: the hidden prefix followed by 1 to 16 lower-case hex digits and ".tmp". Kept: a
    // file locked as a running merge would lock it, as well as names with non-hex characters, no
    // digits, an extra suffix, no leading dot, upper-case hex, or 17 digits.
    const QStringList left{QStringLiteral(".tarvolo-1a2b.tmp"),
                           QStringLiteral(".tarvolo-ffffffffffffffff.tmp")};
    const QStringList kept{
        QStringLiteral(".tarvolo-3c4d.tmp"), // held, as by a running merge
        QStringLiteral(".tarvolo-xyz.tmp"),      QStringLiteral(".tarvolo-.tmp"),
        QStringLiteral(".tarvolo-1a2b.tmp.bak"), QStringLiteral("tarvolo-1a2b.tmp"),
        QStringLiteral(".tarvolo-1A2B.tmp"),     QStringLiteral(".tarvolo-10000000000000000.tmp")};
    for (const QString& name : left + kept)
        QVERIFY(writeFile(out.filePath(name), "partial"));
    // The link is made before its target exists. The target is written next and must keep its
    // bytes, so the merge removes nothing through the link.
    QVERIFY(QFile::link(inputPath(QStringLiteral("target.txt")),
                        out.filePath(QStringLiteral(".tarvolo-5e6f.tmp"))));
    QVERIFY(writeFile(inputPath(QStringLiteral("target.txt")), "a link's target"));
    QVERIFY(out.mkdir(QStringLiteral(".tarvolo-7a.tmp")));
    const int held = ::open(QFile::encodeName(out.filePath(kept.first())).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0);
    const auto release = qScopeGuard([held] { ::close(held); });
    // An exclusive non-blocking lock marks this file as held, so the merge must leave it in place.
    QCOMPARE(::flock(held, LOCK_EX | LOCK_NB), 0);

    const MergeRun run = runMerge({input(QStringLiteral("a.txt"), "alpha\n")}, QUrl::fromLocalFile(outDir()));
    QVERIFY(run.success);
    QStringList expected = kept;
    // What must remain: every kept name, the link, the folder and the new merged file.
    expected << QStringLiteral(".tarvolo-5e6f.tmp") << QStringLiteral(".tarvolo-7a.tmp")
             << merge::MergeManager::lastOutputURL->fileName();
    QStringList written = outFiles();
    written.sort();
    expected.sort();
    QCOMPARE(written, expected);
    QCOMPARE(readAll(inputPath(QStringLiteral("target.txt"))), QByteArray("a link's target"));
}

// The merge never needs a GUI, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(TestMergeManager)
#include "tst_mergemanager.moc"

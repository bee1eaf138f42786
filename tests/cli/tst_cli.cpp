// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Files.h"
#include "support/SandboxHome.h"
#include "support/Texts.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <optional>

#include <csignal>

#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

using support::block;
using support::readAll;
using support::writeFile;

namespace {

struct Outcome {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

QByteArray filler(qsizetype size, char salt)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 977 + salt) % 26);
    return bytes;
}

QStringList everyEntry(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System | QDir::Hidden);
}

// The FUSE file system of tests/faultfs, mounted for as long as this lives at WORK/faulty over
// WORK/backing, both made first. Its reads, fsync or close fail or stall while the file
// WORK/control says so.
class FaultFs final {
public:
    explicit FaultFs(const QString& work)
        : m_backing(work + QStringLiteral("/backing"))
        , m_mountPoint(work + QStringLiteral("/faulty"))
        , m_control(work + QStringLiteral("/control"))
    {
        QDir().mkpath(m_backing);
        QDir().mkpath(m_mountPoint);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(QStringLiteral(TARVOLO_FAULTFS_PYTHON),
                        {QStringLiteral(TARVOLO_FAULTFS), m_backing, m_mountPoint, m_control});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!mounted() && m_process.state() != QProcess::NotRunning &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ~FaultFs()
    {
        // SIGTERM makes the file system unmount itself; a lazy unmount is the fallback.
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
        m_process.waitForFinished(5000);
        if (mounted())
            ::umount2(QFile::encodeName(m_mountPoint).constData(), MNT_DETACH);
    }
    Q_DISABLE_COPY_MOVE(FaultFs)

    const QString& backing() const { return m_backing; }
    const QString& mountPoint() const { return m_mountPoint; }
    const QString& control() const { return m_control; }

    bool mounted() const
    {
        struct stat here {};
        struct stat parent {};
        const QByteArray path = QFile::encodeName(m_mountPoint);
        return ::stat(path.constData(), &here) == 0 && ::stat((path + "/..").constData(), &parent) == 0 &&
               here.st_dev != parent.st_dev;
    }
    QByteArray log() { return m_process.readAll(); }

private:
    QString m_backing;
    QString m_mountPoint;
    QString m_control;
    QProcess m_process;
};

} // namespace

// Runs the built tarvolo-merge as a user would, in a work folder and a home of its own.
class TestCli final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init();
    void streamsAndExitCodes_data();
    void streamsAndExitCodes();
    void usage_data();
    void usage();
    void mergedFileHoldsTheFilesInOrder();
    void argumentsAsGiven_data();
    void argumentsAsGiven();
    void closedStandardDescriptors();
    void savingFails_data();
    void savingFails();
    void twoMergesToOneName();
    void endedMidMerge_data();
    void endedMidMerge();
    void standardOutputNobodyReads();
    void namesOnATerminal_data();
    void namesOnATerminal();
    void filesFrom_data();
    void filesFrom();
    void filesFromRefuses_data();
    void filesFromRefuses();
    void filesFromTakesBytes();
    void failedStream();
    void streamIntoAnInput();
    void largeInputToStandardOutput_data();
    void largeInputToStandardOutput();
    void largeInputReadFails();
    void stats_data();
    void stats();

private:
    // "%WORK%" in an argument stands for the work folder.
    Outcome run(const QStringList& arguments, bool withHome = true, const QByteArray& input = {});
    // Starts a shell script in the work folder and the test's home, with the built tarvolo-merge as
    // "$0": for what QProcess cannot give a program itself (raw bytes, closed descriptors).
    void startShell(QProcess& process, const QString& script);
    // The pattern one stream must match in full: "%WORK%" and "%HOME%" stand for those folders,
    // "%STAMP%" for a time stamp with ".txt", "%NAME%" for any merged file name.
    QRegularExpression pattern(const QString& expected) const;

    std::optional<QTemporaryDir> m_work;
    std::optional<support::SandboxHome> m_home;
};

void TestCli::init()
{
    m_work.emplace();
    m_home.emplace();
    QVERIFY(m_work->isValid() && m_home->isValid());
    QDir work(m_work->path());
    QVERIFY(work.mkpath(QStringLiteral("in")) && work.mkpath(QStringLiteral("out")));
    QVERIFY(writeFile(work.filePath(QStringLiteral("in/a.txt")), "alpha\n"));
    QVERIFY(writeFile(work.filePath(QStringLiteral("in/b.c")), "int x;"));
    QVERIFY(writeFile(work.filePath(QStringLiteral("in/-dash.md")), "dash"));
}

Outcome TestCli::run(const QStringList& arguments, bool withHome, const QByteArray& input)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
    environment.remove(QStringLiteral("HOME"));
    if (withHome)
        environment.insert(QStringLiteral("HOME"), m_home->path());

    QProcess process;
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_work->path());
    QStringList expanded = arguments;
    expanded.replaceInStrings(QStringLiteral("%WORK%"), m_work->path());
    process.start(QStringLiteral(TARVOLO_MERGE_PROGRAM), expanded);
    process.write(input);
    process.closeWriteChannel();
    Outcome outcome;
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
        return outcome;
    outcome.exitCode = process.exitCode();
    outcome.out = process.readAllStandardOutput();
    outcome.err = process.readAllStandardError();
    return outcome;
}

void TestCli::startShell(QProcess& process, const QString& script)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), m_home->path());
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(m_work->path());
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral(TARVOLO_MERGE_PROGRAM)});
}

QRegularExpression TestCli::pattern(const QString& expected) const
{
    const QString stamp = QStringLiteral("\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\dZ\\.txt");
    const QHash<QString, QString> tokens = {
        {QStringLiteral("%WORK%"), QRegularExpression::escape(m_work->path())},
        {QStringLiteral("%HOME%"), QRegularExpression::escape(m_home->path())},
        {QStringLiteral("%STAMP%"), stamp},
        {QStringLiteral("%NAME%"), QStringLiteral("[^/\\n]+-[0-9a-f]{6}-") + stamp},
    };
    static const QRegularExpression token(QStringLiteral("%[A-Z]+%"));
    QString regex;
    qsizetype from = 0;
    for (const QRegularExpressionMatch& match : token.globalMatch(expected)) {
        regex += QRegularExpression::escape(expected.mid(from, match.capturedStart() - from));
        regex += tokens.value(match.captured(), QRegularExpression::escape(match.captured()));
        from = match.capturedEnd();
    }
    regex += QRegularExpression::escape(expected.mid(from));
    return QRegularExpression(QRegularExpression::anchoredPattern(regex));
}

void TestCli::streamsAndExitCodes_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("withHome");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");

    const QString missing =
        QStringLiteral("Failed while copying data for file: missing.txt\nError: No such file or directory\n");
    const QString version = QStringLiteral("tarvolo-merge " TARVOLO_VERSION "\n");

    QTest::newRow("-o, relative paths against the current folder")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/a.txt"),
                       QStringLiteral("./in/b.c")}
        << true << 0 << QStringLiteral("%WORK%/out/a.txt-b.c-683c9c-%STAMP%\n") << QString();
    QTest::newRow("--output-dir, absolute paths")
        << QStringList{QStringLiteral("--output-dir"), QStringLiteral("%WORK%/out"),
                       QStringLiteral("%WORK%/in/a.txt")}
        << true << 0 << QStringLiteral("%WORK%/out/%NAME%\n") << QString();
    QTest::newRow("--output-dir=DIR")
        << QStringList{QStringLiteral("--output-dir=out"), QStringLiteral("in/a.txt")} << true << 0
        << QStringLiteral("%WORK%/out/%NAME%\n") << QString();
    QTest::newRow("without -o: the Downloads folder")
        << QStringList{QStringLiteral("in/a.txt")} << true << 0 << QStringLiteral("%HOME%/Downloads/%NAME%\n")
        << QString();
    QTest::newRow("a name that looks like an option, after --")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--"),
                       QStringLiteral("in/-dash.md")}
        << true << 0 << QStringLiteral("%WORK%/out/-dash.md-26554a-%STAMP%\n") << QString();
    const QString dashes =
        QStringLiteral("Failed while copying data for file: --\nError: No such file or directory\n");
    QTest::newRow("a second -- is a name")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--"),
                       QStringLiteral("in/a.txt"), QStringLiteral("--")}
        << true << 1 << QStringLiteral("❌ ") + dashes << dashes;
    QTest::newRow("refused files are named, the rest merged")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/logo.PNG"),
                       QStringLiteral("in/a.txt"), QStringLiteral("docs/Report.pdf")}
        << true << 0 << QStringLiteral("%WORK%/out/a.txt-18b7cb-%STAMP%\n")
        << QStringLiteral("Unsupported files:\nlogo.PNG\nReport.pdf\n");
    QTest::newRow("no file left") << QStringList{QStringLiteral("-o"), QStringLiteral("out"),
                                                 QStringLiteral("in/logo.png")}
                                  << true << 1 << QString()
                                  << QStringLiteral("Unsupported files:\nlogo.png\nNo files were dropped.\n");
    // The extension the input before had is not one a name merely ends in.
    const QString hidden =
        QStringLiteral("Failed while copying data for file: .png\nError: No such file or directory\n");
    QTest::newRow("a name that is only the refused extension")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/logo.png"),
                       QStringLiteral("in/.png")}
        << true << 1 << QStringLiteral("❌ ") + hidden
        << QStringLiteral("Unsupported files:\nlogo.png\n") + hidden;
    QTest::newRow("an input cannot be copied")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/a.txt"),
                       QStringLiteral("missing.txt")}
        << true << 1 << QStringLiteral("❌ ") + missing << missing;
    QTest::newRow("the save folder is missing")
        << QStringList{QStringLiteral("-o"), QStringLiteral("nowhere"), QStringLiteral("in/a.txt")} << true
        << 1 << QString() << QStringLiteral("Cannot open %NAME% for writing.\n");
    QTest::newRow("no Downloads folder known")
        << QStringList{QStringLiteral("in/a.txt")} << false << 1 << QString()
        << QStringLiteral("No Downloads folder was found. Choose a save folder first.\n");
    QTest::newRow("--version") << QStringList{QStringLiteral("--version")} << true << 0 << version
                               << QString();
    QTest::newRow("-v") << QStringList{QStringLiteral("-v")} << true << 0 << version << QString();
}

void TestCli::streamsAndExitCodes()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, withHome);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);

    const Outcome outcome = run(arguments, withHome);
    QCOMPARE(outcome.exitCode, exitCode);
    const QString gotOut = QString::fromUtf8(outcome.out);
    const QString gotErr = QString::fromUtf8(outcome.err);
    QVERIFY2(pattern(out).match(gotOut).hasMatch(), qPrintable(QStringLiteral("stdout: ") + gotOut));
    QVERIFY2(pattern(err).match(gotErr).hasMatch(), qPrintable(QStringLiteral("stderr: ") + gotErr));
}

void TestCli::usage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("problem");

    QTest::newRow("--help") << QStringList{QStringLiteral("--help")} << 0 << QString();
    QTest::newRow("-h, with files") << QStringList{QStringLiteral("-h"), QStringLiteral("in/a.txt")} << 0
                                    << QString();
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus"), QStringLiteral("in/a.txt")} << 2
                                    << QStringLiteral("tarvolo-merge: Unknown option 'bogus'.");
    QTest::newRow("-o without its folder") << QStringList{QStringLiteral("in/a.txt"), QStringLiteral("-o")}
                                           << 2 << QStringLiteral("tarvolo-merge: Missing value after '-o'.");
    QTest::newRow("-o with an empty folder")
        << QStringList{QStringLiteral("-o"), QString(), QStringLiteral("in/a.txt")} << 2
        << QStringLiteral("tarvolo-merge: The folder given to --output-dir is empty.");
    QTest::newRow("no FILE") << QStringList{QStringLiteral("-o"), QStringLiteral("out")} << 2
                             << QStringLiteral("tarvolo-merge: No FILE given.");
    QTest::newRow("-o with --stdout")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--stdout"),
                       QStringLiteral("in/a.txt")}
        << 2 << QStringLiteral("tarvolo-merge: --stdout makes no file, so --output-dir has no use with it.");
    QTest::newRow("-- as the value of -o: the options go on")
        << QStringList{QStringLiteral("-o"), QStringLiteral("--"), QStringLiteral("--stdout"),
                       QStringLiteral("in/a.txt")}
        << 2 << QStringLiteral("tarvolo-merge: --stdout makes no file, so --output-dir has no use with it.");
    QTest::newRow("-0 without a list")
        << QStringList{QStringLiteral("-0"), QStringLiteral("-o"), QStringLiteral("out"),
                       QStringLiteral("in/a.txt")}
        << 2
        << QStringLiteral("tarvolo-merge: -0 tells how the --files-from list is read; no list was given.");
}

// Help goes to standard output; a wrong command line names its problem, then the usage, on
// standard error, and merges nothing.
void TestCli::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, problem);

    const Outcome outcome = run(arguments);
    QCOMPARE(outcome.exitCode, exitCode);
    const QString shown = QString::fromUtf8(problem.isNull() ? outcome.out : outcome.err);
    QCOMPARE(problem.isNull() ? outcome.err : outcome.out, QByteArray());
    if (!problem.isNull())
        QVERIFY2(shown.startsWith(problem + QStringLiteral("\n\nUsage: ")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("Usage: ")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("-o, --output-dir <DIR>")), qPrintable(shown));
    QVERIFY2(shown.contains(QStringLiteral("FILE...")), qPrintable(shown));
    QVERIFY(QDir(m_work->filePath(QStringLiteral("out"))).isEmpty());
    QVERIFY(QDir(m_home->filePath(QStringLiteral("Downloads"))).isEmpty());
}

void TestCli::mergedFileHoldsTheFilesInOrder()
{
    const Outcome outcome = run(
        {QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("in/a.txt"), QStringLiteral("in/b.c")});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(readAll(QString::fromUtf8(outcome.out.chopped(1))),
             QByteArray("```a.txt\nalpha\n\n```\n\n```b.c\nint x;\n```\n\n"));
}

void TestCli::argumentsAsGiven_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QByteArray>("merged");

    // link leads to in/deep, so link/.. is in/, whatever the text says; read as text, link/../a.txt
    // would be the decoy a.txt beside link, and link/../../out a folder outside the work folder.
    QTest::newRow("link/.. as the system resolves it, for FILE and for -o")
        << QStringList{QStringLiteral("-o"), QStringLiteral("link/../../out"),
                       QStringLiteral("link/../a.txt")}
        << QStringLiteral("%WORK%/link/../../out/a.txt-18b7cb-%STAMP%\n") << block("a.txt", "alpha\n");
    // Qt takes "-qmljsdebugger=..." from argv for itself, even after "--".
    QTest::newRow("a file named like one of Qt's own options, after --")
        << QStringList{QStringLiteral("-o"), QStringLiteral("out"), QStringLiteral("--"),
                       QStringLiteral("-qmljsdebugger=port:1234"), QStringLiteral("in/b.c")}
        << QStringLiteral("%WORK%/out/%NAME%\n")
        << block("-qmljsdebugger=port:1234", "debugger?\n") + block("b.c", "int x;");
}

void TestCli::argumentsAsGiven()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, out);
    QFETCH(QByteArray, merged);

    QVERIFY(QDir(m_work->path()).mkpath(QStringLiteral("in/deep")));
    QCOMPARE(::symlink("in/deep", QFile::encodeName(m_work->filePath(QStringLiteral("link"))).constData()),
             0);
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("a.txt")), "the decoy beside the link\n"));
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("-qmljsdebugger=port:1234")), "debugger?\n"));

    const Outcome outcome = run(arguments);
    QCOMPARE(outcome.exitCode, 0);
    QVERIFY2(pattern(out).match(QString::fromUtf8(outcome.out)).hasMatch(), outcome.out.constData());
    QCOMPARE(outcome.err, QByteArray());
    QCOMPARE(readAll(QString::fromUtf8(outcome.out.chopped(1))), merged);
}

// Started with standard input, output and error closed, as some launchers do: the merged file must
// not become descriptor 1 and take the path that is printed.
void TestCli::closedStandardDescriptors()
{
    QProcess process;
    startShell(process, QStringLiteral("\"$0\" -o out in/a.txt in/b.c <&- >&- 2>&-; echo $?"));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardOutput(), QByteArray("0\n"));
    const QStringList written = everyEntry(m_work->filePath(QStringLiteral("out")));
    QCOMPARE(written.size(), 1);
    QCOMPARE(readAll(m_work->filePath(QStringLiteral("out/")) + written.first()),
             QByteArray("```a.txt\nalpha\n\n```\n\n```b.c\nint x;\n```\n\n"));
}

void TestCli::savingFails_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<bool>("inputOnFaultFs"); // else the merged file is written there
    QTest::addColumn<QString>("description");

    QTest::newRow("fsync fails with EIO")
        << QStringLiteral("fsync EIO") << false << QStringLiteral("Input/output error");
    QTest::newRow("fsync fails with EDQUOT")
        << QStringLiteral("fsync EDQUOT") << false << QStringLiteral("Disk quota exceeded");
    QTest::newRow("close fails with ENOSPC")
        << QStringLiteral("close ENOSPC") << false << QStringLiteral("No space left on device");
    QTest::newRow("closing an input fails: it does not matter")
        << QStringLiteral("close EIO") << true << QString();
}

// A file system that loses the merged file's bytes says so at fsync or close; the merge then has
// not saved its file and says so, and exits 1.
void TestCli::savingFails()
{
    QFETCH(QString, control);
    QFETCH(bool, inputOnFaultFs);
    QFETCH(QString, description);
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("no /dev/fuse here: the FUSE file system that fails fsync and close cannot be mounted");

    QDir work(m_work->path());
    FaultFs fs(work.path());
    QVERIFY2(fs.mounted(), fs.log().constData());
    const QString& faulty = fs.mountPoint();
    const QString& controlFile = fs.control();
    if (inputOnFaultFs)
        QVERIFY(writeFile(faulty + QStringLiteral("/a.txt"), "alpha\n"));
    QVERIFY(writeFile(controlFile, control.toUtf8()));

    const QString saveFolder = inputOnFaultFs ? QStringLiteral("out") : QStringLiteral("faulty");
    const Outcome outcome =
        run({QStringLiteral("-o"), saveFolder,
             inputOnFaultFs ? faulty + QStringLiteral("/a.txt") : QStringLiteral("in/a.txt")});
    QVERIFY(writeFile(controlFile, ""));
    const QStringList written = everyEntry(work.filePath(saveFolder));
    if (description.isNull()) {
        QCOMPARE(outcome.exitCode, 0);
        QCOMPARE(outcome.err, QByteArray());
        QCOMPARE(readAll(QString::fromUtf8(outcome.out.chopped(1))), block("a.txt", "alpha\n"));
        return;
    }
    QCOMPARE(outcome.exitCode, 1);
    const QString message = QStringLiteral("Failed while saving %NAME%\nError: ") + description;
    QVERIFY2(pattern(message + u'\n').match(QString::fromUtf8(outcome.err)).hasMatch(),
             outcome.err.constData());
    QVERIFY2(pattern(QStringLiteral("❌ ") + message + u'\n').match(QString::fromUtf8(outcome.out)).hasMatch(),
             outcome.out.constData());
    // What was written stays under the merged file's name, as after any failed step; the hidden file
    // it was written as is gone.
    QCOMPARE(written.size(), 1);
    QVERIFY2(outcome.err.contains(written.first().toUtf8()), qPrintable(written.first()));
}

// Two merges of inputs with the same names, started together, reach one merged file name. Each
// writes a file of its own and gives it the name at the end, so the name holds one whole merge,
// never a mixture, and no hidden file stays behind.
void TestCli::twoMergesToOneName()
{
    QDir work(m_work->path());
    QVERIFY(work.mkpath(QStringLiteral("one")) && work.mkpath(QStringLiteral("two")));
    const QByteArray first = filler(6 * 1024 * 1024, 0);
    const QByteArray second = filler(6 * 1024 * 1024, 5);
    QVERIFY(writeFile(work.filePath(QStringLiteral("one/big.txt")), first));
    QVERIFY(writeFile(work.filePath(QStringLiteral("two/big.txt")), second));
    const QList<QByteArray> wholes = {block("big.txt", first), block("big.txt", second)};

    int sameName = 0;
    for (int round = 0; round < 6; ++round) {
        const QString out = QStringLiteral("race%1").arg(round);
        QVERIFY(work.mkpath(out));
        QProcess one;
        QProcess two;
        one.setWorkingDirectory(m_work->path());
        two.setWorkingDirectory(m_work->path());
        one.start(QStringLiteral(TARVOLO_MERGE_PROGRAM),
                  {QStringLiteral("-o"), out, QStringLiteral("one/big.txt")});
        two.start(QStringLiteral(TARVOLO_MERGE_PROGRAM),
                  {QStringLiteral("-o"), out, QStringLiteral("two/big.txt")});
        QVERIFY(one.waitForFinished(60000) && two.waitForFinished(60000));
        QCOMPARE(one.exitCode(), 0);
        QCOMPARE(two.exitCode(), 0);
        const QStringList written = everyEntry(work.filePath(out));
        QVERIFY2(written.size() == 1 || written.size() == 2, qPrintable(written.join(u' ')));
        if (written.size() == 1)
            ++sameName;
        for (const QString& name : written) {
            QVERIFY2(!name.startsWith(u'.'), qPrintable(name));
            QVERIFY(wholes.contains(readAll(work.filePath(out + u'/' + name))));
        }
    }
    qInfo("the two merges met at one name in %d of 6 rounds", sameName);
    QVERIFY(sameName > 0);
}

void TestCli::endedMidMerge_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<bool>("saveOnFaultFs"); // else on the work folder's own file system
    const std::pair<const char*, int> signals[] = {
        {"SIGKILL", SIGKILL}, {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};
    for (const auto& [name, signal] : signals) {
        QTest::addRow("%s, save folder on the local disk", name) << signal << false;
        QTest::addRow("%s, save folder on FUSE", name) << signal << true;
    }
}

// A merge ended by a signal while it waits for a stalled input leaves no file of ours. Where the
// system writes an unnamed file nothing ever had a name; elsewhere the signal removes the hidden
// file, and the one SIGKILL leaves is removed by the next merge into the folder.
void TestCli::endedMidMerge()
{
    QFETCH(int, signal);
    QFETCH(bool, saveOnFaultFs);
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("no /dev/fuse here: the FUSE file system that stalls cannot be mounted");

    QDir work(m_work->path());
    QVERIFY(work.mkpath(QStringLiteral("backing/out")));
    FaultFs fs(work.path());
    QVERIFY2(fs.mounted(), fs.log().constData());
    const QString& backing = fs.backing();
    const QString& faulty = fs.mountPoint();
    const QString& controlFile = fs.control();
    QVERIFY(writeFile(backing + QStringLiteral("/big.txt"), filler(1024 * 1024, 3)));
    const auto stopStalling = qScopeGuard([&] { writeFile(controlFile, ""); });
    QVERIFY(writeFile(controlFile, "stall read"));

    const QString saveFolder =
        saveOnFaultFs ? faulty + QStringLiteral("/out") : work.filePath(QStringLiteral("out"));
    // Looked at past FUSE, which a stalled call may hold up.
    const QString seen = saveOnFaultFs ? backing + QStringLiteral("/out") : saveFolder;
    QProcess merge;
    merge.setWorkingDirectory(m_work->path());
    merge.start(
        QStringLiteral(TARVOLO_MERGE_PROGRAM),
        {QStringLiteral("-o"), saveFolder, QStringLiteral("in/a.txt"), faulty + QStringLiteral("/big.txt")});
    QVERIFY(merge.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(controlFile + QStringLiteral(".stalled")), 20000);
    QCOMPARE(everyEntry(seen).size(), saveOnFaultFs ? 1 : 0);

    QCOMPARE(::kill(static_cast<pid_t>(merge.processId()), signal), 0);
    // Ended by the signal, at once, though the read it waits in has not returned.
    QVERIFY(merge.waitForFinished(10000));
    QCOMPARE(merge.exitStatus(), QProcess::CrashExit);
    writeFile(controlFile, "");
    if (signal == SIGKILL && saveOnFaultFs) {
        QCOMPARE(everyEntry(seen).size(), 1);
        const Outcome next = run({QStringLiteral("-o"), saveFolder, QStringLiteral("in/a.txt")});
        QCOMPARE(next.exitCode, 0);
        QCOMPARE(everyEntry(seen), QStringList{QFileInfo(QString::fromUtf8(next.out.chopped(1))).fileName()});
    } else {
        // FUSE keeps a file removed while open as ".fuse_hidden…" until its last close, which the
        // end of the process brings a moment later.
        QTRY_COMPARE(everyEntry(seen), QStringList());
    }
    QCOMPARE(merge.readAllStandardError(), QByteArray());
}

namespace {

// Runs tarvolo-merge with its standard output and error on the given descriptors; its wait status.
int spawnMerge(const QStringList& arguments, int out, int err)
{
    const QByteArray program = QByteArrayLiteral(TARVOLO_MERGE_PROGRAM);
    QList<QByteArray> bytes{program};
    for (const QString& argument : arguments)
        bytes.append(QFile::encodeName(argument));
    std::vector<char*> argv;
    for (QByteArray& argument : bytes)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, err, 2);
    pid_t pid = -1;
    const int started = ::posix_spawn(&pid, program.constData(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = -1;
    if (started == 0)
        ::waitpid(pid, &status, 0);
    return status;
}

} // namespace

// A reader of standard output that has gone (a closed pipe) fails the write of the result: the
// program says so on standard error and exits 1, rather than being ended by SIGPIPE unheard.
void TestCli::standardOutputNobodyReads()
{
    int pipeEnds[2];
    QCOMPARE(::pipe(pipeEnds), 0);
    ::close(pipeEnds[0]);
    QTemporaryFile err;
    QVERIFY(err.open());
    const int status = spawnMerge({QStringLiteral("-o"), m_work->filePath(QStringLiteral("out")),
                                   m_work->filePath(QStringLiteral("in/a.txt"))},
                                  pipeEnds[1], err.handle());
    ::close(pipeEnds[1]);
    QVERIFY2(WIFEXITED(status), qPrintable(QString::number(status)));
    QCOMPARE(WEXITSTATUS(status), 1);
    QVERIFY(err.seek(0));
    QCOMPARE(err.readAll(), QByteArray("tarvolo-merge: Cannot write to standard output: Broken pipe\n"));
}

void TestCli::namesOnATerminal_data()
{
    QTest::addColumn<bool>("exists");
    QTest::newRow("merged: the merged file's path") << true;
    QTest::newRow("failed: the message naming the input") << false;
}

// On a terminal, a name's control characters are shown, never sent: a name holding an escape
// sequence cannot retitle or recolour the terminal.
void TestCli::namesOnATerminal()
{
    QFETCH(bool, exists);
    const QString name = QStringLiteral("\x1b]0;pwned\x07\x1b[31mred.txt");
    const QString path = m_work->filePath(QStringLiteral("in/") + name);
    if (exists)
        QVERIFY(writeFile(path, "red\n"));
    int master = -1;
    int terminal = -1;
    QCOMPARE(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
    const auto closeBoth = qScopeGuard([&] { ::close(master); });
    const int status =
        spawnMerge({QStringLiteral("-o"), m_work->filePath(QStringLiteral("out")), path}, terminal, terminal);
    ::close(terminal);
    QVERIFY(WIFEXITED(status));
    QCOMPARE(WEXITSTATUS(status), exists ? 0 : 1);
    QByteArray shown;
    char chunk[4096];
    for (ssize_t got; (got = ::read(master, chunk, sizeof chunk)) > 0;)
        shown.append(chunk, got);
    shown.replace("\r\n", "\n");
    QVERIFY2(!shown.contains('\x1b') && !shown.contains('\x07'), shown.constData());
    QVERIFY2(shown.contains("\\x1b]0;pwned\\x07\\x1b[31mred"), shown.constData());
    if (!exists)
        QVERIFY2(shown.contains("Failed while copying data for file: \\x1b]0;pwned"), shown.constData());
}

void TestCli::filesFrom_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<bool>("fromStandardInput");
    QTest::addColumn<QByteArray>("merged");

    const QByteArray spaced = block("a b.txt", "spaced\n");
    const QByteArray lead = block("-lead.txt", "lead\n");
    const QByteArray twoLines = block("two\nlines.txt", "two\n");
    const QByteArray a = block("a.txt", "alpha\n");
    const QByteArray b = block("b.c", "int x;");

    QTest::newRow("one a line, a space and a leading -, from standard input")
        << QStringList() << QByteArray("a b.txt\n-lead.txt\n") << true << spaced + lead;
    QTest::newRow("no final line feed, empty lines skipped, from a file")
        << QStringList() << QByteArray("\nin/b.c\n\n./in/a.txt") << false << b + a;
    QTest::newRow("after the FILE arguments, a refused name left out")
        << QStringList{QStringLiteral("in/b.c")} << QByteArray("logo.png\n%WORK%/in/a.txt\n") << true
        << b + a;
    QTest::newRow("-0: a line feed inside a name")
        << QStringList{QStringLiteral("-0")} << QByteArray("two\nlines.txt\0-lead.txt\0", 25) << true
        << twoLines + lead;
    QTest::newRow("--null, no final NUL")
        << QStringList{QStringLiteral("--null")} << QByteArray("a b.txt\0in/b.c", 14) << false << spaced + b;
}

// The listed names are merged exactly as if each were given as an argument; and --stdout gives the
// very bytes of the file a merge to a folder writes.
void TestCli::filesFrom()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, list);
    QFETCH(bool, fromStandardInput);
    QFETCH(QByteArray, merged);

    QVERIFY(writeFile(m_work->filePath(QStringLiteral("a b.txt")), "spaced\n"));
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("-lead.txt")), "lead\n"));
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("two\nlines.txt")), "two\n"));
    list.replace("%WORK%", QFile::encodeName(m_work->path()));
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("list")), list));
    const QStringList listed = {QStringLiteral("--files-from"),
                                fromStandardInput ? QStringLiteral("-") : QStringLiteral("list")};
    const QByteArray input = fromStandardInput ? list : QByteArray();

    const Outcome toFolder =
        run(QStringList{QStringLiteral("-o"), QStringLiteral("out")} + listed + arguments, true, input);
    QCOMPARE(toFolder.exitCode, 0);
    // Found in the folder, not read from the printed path: a name may hold a line feed.
    const QStringList made = everyEntry(m_work->filePath(QStringLiteral("out")));
    QCOMPARE(made.size(), 1);
    QVERIFY2(toFolder.out.startsWith(QFile::encodeName(m_work->filePath(QStringLiteral("out/")))),
             toFolder.out.constData());
    QCOMPARE(readAll(m_work->filePath(QStringLiteral("out/")) + made.first()), merged);

    const Outcome toStream = run(QStringList{QStringLiteral("--stdout")} + listed + arguments, true, input);
    QCOMPARE(toStream.exitCode, 0);
    QCOMPARE(toStream.out, merged);
    QCOMPARE(toStream.err, toFolder.err);
    QCOMPARE(everyEntry(m_home->filePath(QStringLiteral("Downloads"))), QStringList());
}

void TestCli::filesFromRefuses_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QString>("err");

    // Taken as far as the NUL, the name would be in/a.txt.
    QTest::newRow("a NUL inside a line")
        << QStringList() << QByteArray("in/a.txt\0in/b.c\n", 16)
        << QStringLiteral(
               "tarvolo-merge: Cannot use a name that holds a NUL byte (is the list NUL-separated? "
               "then give -0): in/a.txt\n");
    QTest::newRow("a list that cannot be read")
        << QStringList{QStringLiteral("--files-from"), QStringLiteral("missing-list")} << QByteArray()
        << QStringLiteral(
               "tarvolo-merge: Cannot read the list of files missing-list: No such file or directory\n");
}

// A list that cannot be taken as it is merges nothing and writes nothing.
void TestCli::filesFromRefuses()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, list);
    QFETCH(QString, err);

    if (arguments.isEmpty())
        arguments = {QStringLiteral("--files-from"), QStringLiteral("-")};
    for (const QString& target : {QStringLiteral("-o"), QStringLiteral("--stdout")}) {
        QStringList command = arguments;
        command.prepend(target);
        if (target == QStringLiteral("-o"))
            command.insert(1, QStringLiteral("out"));
        const Outcome outcome = run(command, true, list);
        QCOMPARE(outcome.exitCode, 1);
        QCOMPARE(outcome.out, QByteArray());
        QCOMPARE(QString::fromUtf8(outcome.err), err);
        QCOMPARE(everyEntry(m_work->filePath(QStringLiteral("out"))), QStringList());
    }
}

// A listed name is the bytes it is, exactly as the same name given as an argument: here one that
// is not UTF-8, which the engine then refuses at its step, beside the decoy a decoding would name.
void TestCli::filesFromTakesBytes()
{
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("in/caf\uFFFD.txt")), "the decoy\n"));
    const QByteArray raw = QFile::encodeName(m_work->filePath(QStringLiteral("in/"))) + "caf\xe9.txt";
    QVERIFY(writeFile(raw, "latin-1\n"));
    const auto removeRaw = qScopeGuard([&raw] { ::unlink(raw.constData()); });

    const auto outcome = [this](const QString& script) {
        QProcess process;
        startShell(process, script);
        process.waitForFinished(60000);
        return Outcome{process.exitCode(), process.readAllStandardOutput(), process.readAllStandardError()};
    };
    const Outcome given =
        outcome(QStringLiteral("exec \"$0\" --stdout in/a.txt \"$(printf 'in/caf\\351.txt')\""));
    const Outcome listed = outcome(
        QStringLiteral("printf 'in/a.txt\\0in/caf\\351.txt\\0' | exec \"$0\" --stdout -0 --files-from -"));
    QCOMPARE(listed.exitCode, given.exitCode);
    QCOMPARE(listed.out, given.out);
    QCOMPARE(listed.err, given.err);
    QVERIFY2(!listed.out.contains("decoy") && listed.out.startsWith(block("a.txt", "alpha\n")),
             listed.out.constData());
}

// What a reader of a failed stream gets: the blocks before the failing input, that input's opening
// fence and nothing more; the message on standard error only, never the console line in the stream.
void TestCli::failedStream()
{
    const Outcome outcome = run({QStringLiteral("--stdout"), QStringLiteral("in/a.txt"),
                                 QStringLiteral("missing.txt"), QStringLiteral("in/b.c")});
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.out, block("a.txt", "alpha\n") + "```missing.txt\n");
    QCOMPARE(
        outcome.err,
        QByteArray("Failed while copying data for file: missing.txt\nError: No such file or directory\n"));
    QCOMPARE(everyEntry(m_home->filePath(QStringLiteral("Downloads"))), QStringList());
}

// Standard output appended to one of the inputs: reading it would take in the merge's own bytes.
void TestCli::streamIntoAnInput()
{
    QProcess process;
    startShell(process, QStringLiteral("exec \"$0\" --stdout in/b.c in/a.txt >>in/a.txt"));
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    QCOMPARE(process.readAllStandardError(), QByteArray("Cannot open standard output for writing.\n"));
    // b.c's block was only gathered, not yet written, when the merge reached a.txt: it is dropped.
    QCOMPARE(readAll(m_work->filePath(QStringLiteral("in/a.txt"))), QByteArray("alpha\n"));
}

void TestCli::largeInputToStandardOutput_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QByteArray>("before"); // what the file held before

    QTest::newRow("a pipe") << QStringLiteral("exec \"$0\" --stdout in/a.txt in/big-input.log | cat >merged")
                            << QByteArray();
    QTest::newRow("a new file") << QStringLiteral("exec \"$0\" --stdout in/a.txt in/big-input.log >merged")
                                << QByteArray();
    QTest::newRow("a file appended to")
        << QStringLiteral("exec \"$0\" --stdout in/a.txt in/big-input.log >>merged")
        << QByteArray("before\n");
}

// A large input's bytes, which go straight from file to file where the kernel can move them, reach
// standard output whole whatever it is: a pipe, a file, a file opened for appending.
void TestCli::largeInputToStandardOutput()
{
    QFETCH(QString, script);
    QFETCH(QByteArray, before);
    const QByteArray big = support::pattern(3 * 1024 * 1024 + 333);
    QVERIFY(writeFile(m_work->filePath(QStringLiteral("in/big-input.log")), big));
    if (!before.isEmpty())
        QVERIFY(writeFile(m_work->filePath(QStringLiteral("merged")), before));

    QProcess process;
    startShell(process, script);
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.readAllStandardError(), QByteArray());
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(readAll(m_work->filePath(QStringLiteral("merged"))),
             before + block("a.txt", "alpha\n") + block("big-input.log", big));
}

// A large input whose file system fails to read it is told by its name, with what was merged before
// it and its opening fence.
void TestCli::largeInputReadFails()
{
    if (!QFileInfo::exists(QStringLiteral("/dev/fuse")))
        QSKIP("no /dev/fuse here: the FUSE file system that fails reads cannot be mounted");
    FaultFs fs(m_work->path());
    QVERIFY2(fs.mounted(), fs.log().constData());
    const QString& faulty = fs.mountPoint();
    const QString& controlFile = fs.control();
    QVERIFY(writeFile(faulty + QStringLiteral("/big-input.log"), support::pattern(3 * 1024 * 1024)));
    QVERIFY(writeFile(controlFile, "read EIO"));

    const Outcome outcome = run({QStringLiteral("--stdout"), QStringLiteral("in/a.txt"),
                                 faulty + QStringLiteral("/big-input.log"), QStringLiteral("in/b.c")});
    QVERIFY(writeFile(controlFile, ""));
    QCOMPARE(outcome.exitCode, 1);
    QCOMPARE(outcome.err,
             QByteArray("Failed while copying data for file: big-input.log\nError: Input/output error\n"));
    QCOMPARE(outcome.out, block("a.txt", "alpha\n") + "```big-input.log\n");
}

void TestCli::stats_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("err");

    // a.txt and b.c merge into the README's 40 bytes.
    const QByteArray line = "2 files, 40 bytes, about 10 tokens (tokens estimated as UTF-8 bytes / 4)\n";
    QTest::newRow("to a folder") << QStringList{QStringLiteral("-o"), QStringLiteral("out")} << line;
    QTest::newRow("to standard output") << QStringList{QStringLiteral("--stdout")} << line;
    QTest::newRow("after the refused names")
        << QStringList{QStringLiteral("--stdout"), QStringLiteral("logo.png")}
        << QByteArray("Unsupported files:\nlogo.png\n") + line;
}

void TestCli::stats()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, err);

    const Outcome outcome = run(arguments + QStringList{QStringLiteral("--stats"), QStringLiteral("in/a.txt"),
                                                        QStringLiteral("in/b.c")});
    QCOMPARE(outcome.exitCode, 0);
    QCOMPARE(outcome.err, err);
    const Outcome failed =
        run(arguments + QStringList{QStringLiteral("--stats"), QStringLiteral("missing.txt")});
    QCOMPARE(failed.exitCode, 1);
    QVERIFY2(!failed.err.contains("tokens"), failed.err.constData());
}

QTEST_GUILESS_MAIN(TestCli)
#include "tst_cli.moc"

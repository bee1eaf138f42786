// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeInputs.h"
#include "merge/MergeManager.h"
#include "platform/Location.h"
#include "support/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

namespace {

// What a merge told, its console line and what it wrote.
struct Outcome {
    // These fields are filled by the completion, which runs inside merge. They are read only after
    // merge returns.
    bool success = false;
    std::optional<QString> message;
    QByteArray console;
    QByteArray merged;
};

// Runs one merge with standard output sent to a temporary file, then gathers everything the merge
// wrote into outputDir. Standard output is flushed before it is redirected, so earlier buffered
// text stays out of the file. It is flushed again before it is restored, so the merge's own lines
// land in the file. The original descriptor is kept with dup, then put back and closed.
Outcome mergeOf(const merge::MergeInputs& files, const QString& outputDir)
{
    Outcome outcome;
    QTemporaryFile console;
    if (!console.open())
        qFatal("no file for the console");
    std::fflush(stdout);
    const int kept = ::dup(STDOUT_FILENO);
    ::dup2(static_cast<int>(console.handle()), STDOUT_FILENO);
    merge::MergeManager::merge(files, QUrl::fromLocalFile(outputDir),
                               [&](bool success, std::optional<QString> message) {
                                   outcome.success = success;
                                   outcome.message = std::move(message);
                               });
    std::fflush(stdout);
    ::dup2(kept, STDOUT_FILENO);
    ::close(kept);
    outcome.console = support::readAll(console.fileName());
    // Each written file is read and then removed. When the same folder is used for a second merge,
    // it starts empty and the two outputs never mix.
    const QStringList written = QDir(outputDir).entryList(QDir::Files);
    for (const QString& name : written) {
        const QString path = outputDir + u'/' + name;
        outcome.merged += support::readAll(path);
        QFile::remove(path);
    }
    return outcome;
}

} // namespace

// The command line hands the engine paths, the window locations; for each road the engine has its
// own way to a name, a path and a fence, and the two must never tell apart.
class TestMergeInputs final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void plainPathIsWhatItsLocationNames_data();
    void plainPathIsWhatItsLocationNames();
    void otherPathsAreKnownByTheirLocations_data();
    void otherPathsAreKnownByTheirLocations();
    void bothRoadsMergeAlike_data();
    void bothRoadsMergeAlike();
};

// Each byte from 0x01 to 0x7f appears twice, inside the last component and at the very end, after
// the last dot. For '/', for example, the path becomes "/in/a/b.T/". The NUL byte is left to the
// other test. The fixed paths add repeated slashes, dot segments, trailing slashes and characters
// that URLs treat specially.
void TestMergeInputs::plainPathIsWhatItsLocationNames_data()
{
    QTest::addColumn<QByteArray>("path");
    for (int c = 0x01; c <= 0x7f; ++c) {
        const char byte = static_cast<char>(c);
        QTest::addRow("character 0x%02x", c) << QByteArray("/in/a") + byte + QByteArray("b.T") + byte;
    }
    for (const char* path :
         {"/", "//", "///a", "/a//b", "/a/./b", "/a/../b", "/a/b/", "/a/b//", "/a/.", "/a/..", "/.hidden",
          "/a.", "/a.b.CPP", "/%41%", "/a?b#c", "/ a /b c ", "/[x]/{y}"})
        QTest::addRow("%s", path) << QByteArray(path);
}

// For an absolute path made only of ASCII bytes, appendPath keeps the bytes themselves and also a
// location equal to what fileLocation gives. Both ways must agree on every part. Converting the
// location back to a path gives the same bytes, decoding its percent-escapes gives the same bytes,
// and the last component and extension match either way.
void TestMergeInputs::plainPathIsWhatItsLocationNames()
{
    QFETCH(QByteArray, path);
    merge::MergeInputs inputs;
    inputs.appendPath(path);
    const QUrl location = platform::fileLocation(path);
    QCOMPARE(inputs.location(0), location);
    QVERIFY(inputs.plainPath(0));
    QCOMPARE(*inputs.plainPath(0), QByteArrayView(path));
    // The byte just past the view must be NUL, so the view's data can be handed to calls that take
    // a C string.
    QCOMPARE(inputs.plainPath(0)->data()[path.size()], '\0');

    QCOMPARE(QFile::encodeName(platform::path(location)), path);
    QCOMPARE(QByteArray::fromPercentEncoding(location.path(QUrl::FullyEncoded).toLatin1()), path);
    QCOMPARE(QString::fromLatin1(platform::plainLastPathComponent(path)),
             platform::lastPathComponent(location));
    QCOMPARE(QString::fromLatin1(platform::plainPathExtension(path)), platform::pathExtension(location));
}

void TestMergeInputs::otherPathsAreKnownByTheirLocations_data()
{
    QTest::addColumn<QByteArray>("path");
    // Relative paths, non-ASCII bytes and an embedded NUL are the cases that do not get a plain
    // path.
    QTest::newRow("relative") << QByteArray("in/a.txt");
    QTest::newRow("UTF-8") << QByteArray("/in/\xc3\xa4.txt");
    QTest::newRow("not UTF-8") << QByteArray("/in/\xff.txt");
    // The length is given explicitly, so the NUL inside is not taken as the end of the string.
    QTest::newRow("a NUL inside") << QByteArray("/in/a\0b.txt", 12);
}

// The first entry stays plain while the second does not. This shows that a non-plain entry does
// not disturb the entries before it, and that it is still counted and still has its location.
void TestMergeInputs::otherPathsAreKnownByTheirLocations()
{
    QFETCH(QByteArray, path);
    merge::MergeInputs inputs;
    inputs.appendPath("/in/first.txt");
    inputs.appendPath(path);
    QVERIFY(inputs.plainPath(0));
    QVERIFY(!inputs.plainPath(1));
    QCOMPARE(inputs.location(1), platform::fileLocation(path));
    QCOMPARE(inputs.size(), 2);
}

void TestMergeInputs::bothRoadsMergeAlike_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("exists");
    QTest::newRow("plain") << QByteArray("b.txt") << true;
    QTest::newRow("percent and hash") << QByteArray("%41 #1.txt") << true;
    QTest::newRow("UTF-8") << QByteArray("\xc3\xa4.txt") << true;
    QTest::newRow("not UTF-8") << QByteArray("\xff.txt") << true;
    QTest::newRow("missing") << QByteArray("gone.txt") << false;
    QTest::newRow("folder, with a slash at its end") << QByteArray("sub/") << true;
    QTest::newRow("through dot-dot") << QByteArray("sub/../a.txt") << true;
}

// For each row, the same two paths are merged twice, once as paths and once as locations. The
// success flag, message, console output and merged bytes must all be identical. The file names
// contain the time stamp, so names are not compared, only contents.
void TestMergeInputs::bothRoadsMergeAlike()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, exists);
    QTemporaryDir dir;
    QTemporaryDir out;
    QVERIFY(dir.isValid() && out.isValid());
    const QByteArray folder = QFile::encodeName(dir.path());
    QVERIFY(::mkdir((folder + "/sub").constData(), 0755) == 0);
    support::writeFile(dir.path() + QStringLiteral("/first.txt"), "first\n");
    support::writeFile(dir.path() + QStringLiteral("/a.txt"), "a\n");
    // A file is made only for rows that name a new plain entry. The folder row points at sub, and
    // the dot-dot row reaches a.txt through sub.
    if (exists && !name.endsWith('/') && !name.contains("..")) {
        // Qt cannot name a file whose name is not UTF-8: made with the system's call.
        const int fd = ::open((folder + '/' + name).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        QVERIFY(fd >= 0);
        QVERIFY(::write(fd, "named\n", 6) == 6);
        ::close(fd);
    }
    const QList<QByteArray> paths{folder + "/first.txt", folder + '/' + name};

    merge::MergeInputs byPaths;
    QList<QUrl> locations;
    for (const QByteArray& path : paths) {
        byPaths.appendPath(path);
        locations.append(platform::fileLocation(path));
    }
    const Outcome viaPaths = mergeOf(byPaths, out.path());
    // The list of locations is passed straight where MergeInputs is expected. mergeOf emptied out
    // after the first run, so this run starts in an empty folder.
    const Outcome viaLocations = mergeOf(locations, out.path());
    QCOMPARE(viaPaths.success, viaLocations.success);
    QCOMPARE(viaPaths.message, viaLocations.message);
    QCOMPARE(viaPaths.console, viaLocations.console);
    QCOMPARE(viaPaths.merged, viaLocations.merged);
    // Whether or not the second input could be copied, first.txt's block comes first in both
    // outputs.
    QVERIFY(viaPaths.merged.startsWith("```first.txt\nfirst\n"));
    ::unlink((folder + '/' + name).constData()); // QTemporaryDir cannot name one that is not UTF-8
}

QTEST_GUILESS_MAIN(TestMergeInputs)
#include "tst_mergeinputs.moc"

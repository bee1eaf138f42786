// SPDX-License-Identifier: GPL-3.0-or-later
// File names as Linux gives them, through the whole road: the bytes a file manager puts in a
// drag's text/uri-list, the platform's drop items, the intake, the merge engine and the merged
// file. Each name is either merged from exactly that file, with its name in the fence, or refused
// with a clear message; a decoy at the name a careless decoding would reach is never read.

#include "intake/BlockedExtensions.h"
#include "intake/DropIntake.h"
#include "platform/DropItem.h"
#include "platform/Location.h"
#include "state/WindowState.h"
#include "support/Files.h"
#include "support/MergeRun.h"
#include "support/Texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace support;

namespace {

constexpr char kFolderMark[] = "@"; // stands for the encoded path of the folder that holds the files

// A file manager writes each path percent-encoded, keeping only unreserved characters and "/".
QByteArray fileUrl(const QByteArray& path)
{
    return "file://" + path.toPercentEncoding("/");
}

// A drop's data as the window system hands it over: the bytes the source wrote, fetched on demand.
// (QMimeData::setData would parse a uri-list itself.)
class PeerMimeData final : public QMimeData {
public:
    explicit PeerMimeData(QByteArray uriList)
        : m_uriList(std::move(uriList))
    {
    }
    QStringList formats() const override { return {QStringLiteral("text/uri-list")}; }
    bool hasFormat(const QString& type) const override { return type == u"text/uri-list"; }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        return type == u"text/uri-list" ? QVariant(m_uriList) : QVariant();
    }

private:
    QByteArray m_uriList;
};

// Removes a folder and everything in it by their bytes; QTemporaryDir cannot reach a name that is
// not UTF-8.
void removeTree(const QByteArray& path)
{
    if (DIR* handle = ::opendir(path.constData())) {
        while (const dirent* entry = ::readdir(handle)) {
            const QByteArray name(entry->d_name);
            if (name != "." && name != "..")
                removeTree(path + '/' + name);
        }
        ::closedir(handle);
        ::rmdir(path.constData());
    } else {
        ::unlink(path.constData());
    }
}

// A shell word that gives these exact bytes, which QProcess cannot pass itself.
QString shellBytes(const QByteArray& bytes)
{
    QString escaped;
    for (const char c : bytes)
        escaped += u'\\' + QString::number(static_cast<unsigned char>(c), 8).rightJustified(3, u'0');
    return QStringLiteral("\"$(printf '") + escaped + QStringLiteral("')\"");
}

// What one merge told and left, by the window's road or by tarvolo-merge.
struct Outcome {
    QString message;
    QByteArray console;
    QByteArrayList written; // the save folder's files, hidden ones included, by their bytes
};

QByteArrayList filesIn(const QByteArray& folder)
{
    QByteArrayList contents;
    const QMap<QByteArray, QByteArray> sums = checksums(folder);
    for (auto entry = sums.keyValueBegin(); entry != sums.keyValueEnd(); ++entry)
        contents.append(readAll(entry->first));
    return contents;
}

} // namespace

class TestNames final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void throughTheWholeRoad_data();
    void throughTheWholeRoad();
    void localhostNameThatIsNotUtf8();
    void notUtf8TheSameInTheWindowAndTarvoloMerge_data();
    void notUtf8TheSameInTheWindowAndTarvoloMerge();
};

void TestNames::throughTheWholeRoad_data()
{
    QTest::addColumn<QByteArray>("name");  // the file's name on disk, as bytes
    QTest::addColumn<QByteArray>("url");   // the line of the uri-list; empty: the name, encoded
    QTest::addColumn<QByteArray>("decoy"); // another file, where a wrong decoding would land
    QTest::addColumn<QString>("outcome");  // "merged", "not listed", or the engine's message

    const QString merged = QStringLiteral("merged");
    const QString notListed = QStringLiteral("not listed");
    const QString notUtf8 = QStringLiteral("Failed while copying data for file: caf\ufffd.txt\n"
                                           "Error: The file name is not valid UTF-8");

    QTest::newRow("spaces") << QByteArray("my notes 2.txt") << QByteArray() << QByteArray() << merged;
    QTest::newRow("quotes") << QByteArray("it's \"quoted\".md") << QByteArray() << QByteArray() << merged;
    QTest::newRow("line feed") << QByteArray("line\nfeed.txt") << QByteArray() << QByteArray("line")
                               << merged;
    QTest::newRow("tab and backslash")
        << QByteArray("tab\tback\\slash.c") << QByteArray() << QByteArray() << merged;
    QTest::newRow("leading dot") << QByteArray(".gitignore") << QByteArray() << QByteArray() << merged;
    QTest::newRow("leading dots") << QByteArray("..env.local") << QByteArray() << QByteArray() << merged;
    QTest::newRow("emoji") << QByteArray("rocket \xf0\x9f\x9a\x80.py") << QByteArray() << QByteArray()
                           << merged;
    // e + U+0301 is not normalised into U+00E9, the name of the file beside it.
    QTest::newRow("decomposed accent")
        << QByteArray("cafe\xcc\x81.txt") << QByteArray() << QByteArray("caf\xc3\xa9.txt") << merged;
    QTest::newRow("precomposed accent")
        << QByteArray("caf\xc3\xa9.txt") << QByteArray() << QByteArray("cafe\xcc\x81.txt") << merged;
    QTest::newRow("a percent sign is not an escape")
        << QByteArray("%41%2F.txt") << QByteArray() << QByteArray("A%2F.txt") << merged;
    QTest::newRow("hash and question mark")
        << QByteArray("a#b?c.txt") << QByteArray() << QByteArray("a") << merged;
    QTest::newRow("255 bytes") << QByteArray(251, 'n') + ".txt" << QByteArray() << QByteArray() << merged;
    QTest::newRow("UTF-8 written raw by the source")
        << QByteArray("raw-\xc3\xa9.txt") << QByteArray("file://@/raw-\xc3\xa9.txt") << QByteArray()
        << merged;
    QTest::newRow("localhost") << QByteArray("local.txt") << QByteArray("file://localhost@/local.txt")
                               << QByteArray() << merged;

    // Latin-1 é: Qt reads such a name as "caf\ufffd.txt", which is the decoy's name.
    QTest::newRow("not UTF-8, percent-encoded")
        << QByteArray("caf\xe9.txt") << QByteArray() << QByteArray("caf\xef\xbf\xbd.txt") << notUtf8;
    QTest::newRow("not UTF-8, written raw by the source")
        << QByteArray("caf\xe9.txt") << QByteArray("file://@/caf\xe9.txt")
        << QByteArray("caf\xef\xbf\xbd.txt") << notUtf8;

    // URLs that name no file of this machine, or no file at all, are not listed.
    QTest::newRow("another host") << QByteArray("remote.txt") << QByteArray("file://elsewhere@/remote.txt")
                                  << QByteArray() << notListed;
    QTest::newRow("another scheme") << QByteArray("web.txt") << QByteArray("https://example.org@/web.txt")
                                    << QByteArray() << notListed;
    QTest::newRow("an encoded slash inside a name")
        << QByteArray() << QByteArray("file://@/sub%2Fx.txt") << QByteArray("sub/x.txt") << notListed;
    QTest::newRow("an encoded NUL inside a name")
        << QByteArray() << QByteArray("file://@/a%00b.txt") << QByteArray("a") << notListed;
    QTest::newRow("a relative path") << QByteArray() << QByteArray("file:in/a.txt") << QByteArray("a.txt")
                                     << notListed;
}

void TestNames::throughTheWholeRoad()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, url);
    QFETCH(QByteArray, decoy);
    QFETCH(QString, outcome);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray folder = QFile::encodeName(work.path()) + "/in";
    const QString out = work.filePath(QStringLiteral("out"));
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    const auto cleanUp = qScopeGuard([&folder] { removeTree(folder); });
    QCOMPARE(::mkdir(QFile::encodeName(out).constData(), 0755), 0);
    QCOMPARE(::mkdir((folder + "/sub").constData(), 0755), 0);

    const QByteArray body = "the file named " + name.toHex() + '\n';
    if (!name.isEmpty())
        QVERIFY(writeFile(folder + '/' + name, body));
    if (!decoy.isEmpty())
        QVERIFY(writeFile(folder + '/' + decoy, "DECOY\n"));
    const QMap<QByteArray, QByteArray> before = checksums(folder);

    // The drag's list: the file, then a refused marker whose report shows the drop was handled.
    const QByteArray line = url.isEmpty()
                                ? fileUrl(folder + '/' + name)
                                : QByteArray(url).replace(kFolderMark, folder.toPercentEncoding("/"));
    const PeerMimeData mime(line + "\r\n" + fileUrl(folder + "/marker.png") + "\r\n");
    state::WindowState state{intake::blockedExtensions()};
    QVERIFY(intake::handleDrop(state, platform::DropItem::fromMimeData(mime)));
    QTRY_VERIFY(state.showAlert());
    QCOMPARE(state.alertMessage(), QStringLiteral("Unsupported files:\nmarker.png"));

    if (outcome == u"not listed") {
        QCOMPARE(state.droppedFiles(), QList<QUrl>());
    } else {
        QTRY_COMPARE(state.droppedFiles().size(), 1);
        const QUrl listed = state.droppedFiles().first();
        // The name shown is the file's own name; bytes that are not UTF-8 show as U+FFFD.
        QCOMPARE(platform::lastPathComponent(listed), QString::fromUtf8(name));

        const MergeRun result = runMerge(state.droppedFiles(), QUrl::fromLocalFile(out));
        QCOMPARE(result.calls, 1);
        const QStringList written = QDir(out).entryList(QDir::Files | QDir::Hidden);
        QCOMPARE(written.size(), 1);
        const QByteArray mergedBytes = readAll(QFile::encodeName(out + u'/' + written.first()));
        const QByteArray fence = QString::fromUtf8(name).toUtf8();
        if (outcome == u"merged") {
            QVERIFY2(result.success, qPrintable(result.message.value_or(QString())));
            QCOMPARE(mergedBytes, block(fence, body));
        } else {
            QVERIFY(!result.success);
            QCOMPARE(result.message, outcome);
            QCOMPARE(mergedBytes, "```" + fence + '\n');
        }
        QVERIFY(!mergedBytes.contains("DECOY"));
    }
    QCOMPARE(checksums(folder), before);
}

// The drop road hands the engine plain file URLs; one that still names "localhost" is held to the
// same rule: a name that is not UTF-8 is refused, never read as the decoy's.
void TestNames::localhostNameThatIsNotUtf8()
{
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray folder = QFile::encodeName(work.path());
    const auto cleanUp = qScopeGuard([&folder] { ::unlink((folder + "/caf\xe9.txt").constData()); });
    QVERIFY(writeFile(folder + "/caf\xe9.txt", "latin-1 name\n"));
    QVERIFY(writeFile(folder + "/caf\xef\xbf\xbd.txt", "DECOY\n"));
    QCOMPARE(::mkdir((folder + "/out").constData(), 0755), 0);
    const QUrl location =
        QUrl::fromEncoded("file://localhost" + (folder + "/caf\xe9.txt").toPercentEncoding("/"));

    const MergeRun result = runMerge({location}, QUrl::fromLocalFile(work.filePath(QStringLiteral("out"))));
    QCOMPARE(result.calls, 1);
    QCOMPARE(result.message, QStringLiteral("Failed while copying data for file: caf\ufffd.txt\n"
                                            "Error: The file name is not valid UTF-8"));
    const QStringList written = QDir(work.filePath(QStringLiteral("out"))).entryList(QDir::Files);
    QCOMPARE(written.size(), 1);
    QCOMPARE(readAll(QFile::encodeName(work.filePath(QStringLiteral("out/")) + written.first())),
             QByteArray("```caf\xef\xbf\xbd.txt\n"));
}

void TestNames::notUtf8TheSameInTheWindowAndTarvoloMerge_data()
{
    QTest::addColumn<bool>("asSaveFolder"); // else as the second input

    QTest::newRow("an input") << false;
    QTest::newRow("the save folder") << true;
}

// A name whose bytes are not UTF-8 meets one rule on both roads: the engine's, which never reads
// or writes the decoy at the name Qt would read it as. Dropped on the window or given to
// tarvolo-merge, it ends in the same message, console line and merged bytes.
void TestNames::notUtf8TheSameInTheWindowAndTarvoloMerge()
{
    QFETCH(bool, asSaveFolder);

    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QByteArray root = QFile::encodeName(work.path());
    const auto cleanUp = qScopeGuard([&root] { removeTree(root); });
    const QByteArray raw = asSaveFolder ? QByteArray("out-caf\xe9") : QByteArray("in/caf\xe9.txt");
    const QByteArray decoy =
        asSaveFolder ? QByteArray("out-caf\xef\xbf\xbd") : QByteArray("in/caf\xef\xbf\xbd.txt");
    QCOMPARE(::mkdir((root + "/in").constData(), 0755), 0);
    QVERIFY(writeFile(root + "/in/first.txt", "ok\n"));
    if (asSaveFolder) {
        QCOMPARE(::mkdir((root + '/' + raw).constData(), 0755), 0);
        QCOMPARE(::mkdir((root + '/' + decoy).constData(), 0755), 0);
    } else {
        QVERIFY(writeFile(root + '/' + raw, "latin-1 name\n"));
        QVERIFY(writeFile(root + '/' + decoy, "DECOY\n"));
    }
    const QMap<QByteArray, QByteArray> inputs = checksums(root + "/in");
    const QByteArray windowOut = asSaveFolder ? raw : QByteArray("window-out");
    const QByteArray cliOut = asSaveFolder ? raw : QByteArray("cli-out");
    if (!asSaveFolder) {
        QCOMPARE(::mkdir((root + '/' + windowOut).constData(), 0755), 0);
        QCOMPARE(::mkdir((root + '/' + cliOut).constData(), 0755), 0);
    }
    const QByteArrayList inputNames =
        asSaveFolder ? QByteArrayList{"in/first.txt"} : QByteArrayList{"in/first.txt", raw};

    // The window: a file manager's drop, the intake, the engine into the chosen save folder.
    QByteArray uriList;
    for (const QByteArray& name : inputNames)
        uriList += fileUrl(root + '/' + name) + "\r\n";
    const PeerMimeData mime(uriList);
    state::WindowState state{intake::blockedExtensions()};
    QVERIFY(intake::handleDrop(state, platform::DropItem::fromMimeData(mime)));
    QTRY_COMPARE(state.droppedFiles().size(), inputNames.size());
    const MergeRun windowRun = runMerge(state.droppedFiles(), platform::fileLocation(root + '/' + windowOut));
    QCOMPARE(windowRun.calls, 1);
    QVERIFY(!windowRun.success);
    const Outcome window{*windowRun.message, windowRun.console, filesIn(root + '/' + windowOut)};

    // tarvolo-merge, given the same bytes on its command line.
    QString script = QStringLiteral("exec \"$0\" -o ") + shellBytes(cliOut);
    for (const QByteArray& name : inputNames)
        script += u' ' + shellBytes(name);
    QProcess process;
    process.setWorkingDirectory(work.path());
    process.start(QStringLiteral("/bin/sh"),
                  {QStringLiteral("-c"), script, QStringLiteral(TARVOLO_MERGE_PROGRAM)});
    QVERIFY(process.waitForFinished(60000));
    QCOMPARE(process.exitCode(), 1);
    const QByteArray err = process.readAllStandardError();
    QVERIFY(err.endsWith('\n'));
    const Outcome cli{QString::fromUtf8(err.chopped(1)), process.readAllStandardOutput(),
                      filesIn(root + '/' + cliOut)};

    for (const Outcome& outcome : {window, cli}) {
        if (asSaveFolder) {
            QVERIFY2(outcome.message.startsWith(QStringLiteral("Cannot open first.txt-")) &&
                         outcome.message.endsWith(QStringLiteral("Z.txt for writing.")),
                     qPrintable(outcome.message));
            QCOMPARE(outcome.console, QByteArray());
            QCOMPARE(outcome.written, QByteArrayList());
        } else {
            QCOMPARE(outcome.message, QStringLiteral("Failed while copying data for file: caf\ufffd.txt\n"
                                                     "Error: The file name is not valid UTF-8"));
            QCOMPARE(outcome.console, "\xe2\x9d\x8c " + outcome.message.toUtf8() + '\n');
            QCOMPARE(outcome.written,
                     QByteArrayList{block("first.txt", "ok\n") + "```caf\xef\xbf\xbd.txt\n"});
        }
    }
    if (asSaveFolder)
        QCOMPARE(checksums(root + '/' + decoy), (QMap<QByteArray, QByteArray>()));
    QCOMPARE(checksums(root + "/in"), inputs);
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"

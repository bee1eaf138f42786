// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/BlockedExtensions.h"
#include "intake/DropIntake.h"
#include "platform/DropItem.h"
#include "state/WindowState.h"

#include <QDir>
#include <QMimeData>
#include <QSignalSpy>
#include <QTest>

#include <climits>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

using platform::DropItem;

namespace {

// Data as another program sends it, its bytes as they are: QMimeData::setData would read a
// uri-list itself first, by lines that end in LF.
class SentMimeData final : public QMimeData {
public:
    // Reports exactly one format, the one given here, so hasFormat and formats() see nothing else
    // and any other format is absent.
    SentMimeData(QString format, QByteArray bytes)
        : m_format(std::move(format))
        , m_bytes(std::move(bytes))
    {
    }
    QStringList formats() const override { return {m_format}; }
    bool hasFormat(const QString& format) const override { return format == m_format; }

protected:
    // Hands back the stored bytes untouched for the one format and an invalid QVariant for any
    // other, ignoring the requested type. The factories under test therefore parse CR-only or CRLF
    // line ends exactly as they were sent.
    QVariant retrieveData(const QString& format, QMetaType) const override
    {
        return format == m_format ? QVariant(m_bytes) : QVariant();
    }

private:
    QString m_format;
    QByteArray m_bytes;
};

QUrl file(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// Delivers from another thread before load() returns, so items arrive in the order they were asked for.
DropItem deliveredItem(std::optional<QByteArray> bytes)
{
    // The item offers a file URL. Its load starts a thread that calls the delivery with the
    // captured bytes and joins it at once, so every delivery has run before the load returns.
    // Capturing by reference in the thread works because join() waits while delivery and bytes are
    // still alive. Passing std::nullopt delivers no bytes at all.
    return DropItem(true,
                    [bytes](DropItem::Delivery delivery) { std::thread([&] { delivery(bytes); }).join(); });
}

DropItem deliveredItem(const QUrl& location)
{
    return deliveredItem(location.toEncoded());
}

// Items whose loads the test completes itself, in any order and at any time.
class HeldLoads {
public:
    // Stores the bytes at the next slot, grows the delivery table to match, and returns an item
    // whose load only records its delivery in that slot. Nothing arrives until deliver(slot) is
    // called. The table is shared so the load's copy stays valid wherever the DropItem ends up.
    DropItem item(const QUrl& location)
    {
        // Slots count the calls to item(): the first item is slot 0, the second slot 1, and so on.
        const size_t slot = m_bytes.size();
        m_bytes.push_back(location.toEncoded());
        // Until its load runs, a slot holds an empty Delivery, which the QVERIFY in deliver()
        // catches.
        m_deliveries->resize(m_bytes.size());
        auto deliveries = m_deliveries;
        return DropItem(true, [deliveries, slot](DropItem::Delivery delivery) {
            (*deliveries)[slot] = std::move(delivery);
        });
    }

    // Completes the load of the item made slot-th, from another thread.
    void deliver(size_t slot)
    {
        // Fails the test when handleDrop never ran this item's load. QVERIFY then returns from
        // deliver() before anything is called.
        QVERIFY((*m_deliveries)[slot]);
        // The delivery is taken out and its bytes are copied, then called from a fresh thread that
        // is joined at once. The delivery thus happens off the test's thread but before deliver()
        // returns.
        auto delivery = std::move((*m_deliveries)[slot]);
        const QByteArray bytes = m_bytes[slot];
        std::thread([&] { delivery(bytes); }).join();
    }

private:
    std::vector<QByteArray> m_bytes;
    std::shared_ptr<std::vector<DropItem::Delivery>> m_deliveries =
        std::make_shared<std::vector<DropItem::Delivery>>();
};

// Every alert the state raises, as the message it showed when raised.
class AlertLog {
public:
    // Appends the message on each changed(ShowAlert) signal, but only while showAlert() is true,
    // so hiding the alert adds nothing. Because m_context is the receiver, the connection goes
    // away with the log and the lambda never runs on a destroyed this.
    explicit AlertLog(state::WindowState& state)
    {
        QObject::connect(&state, &state::WindowState::changed, &m_context,
                         [this, &state](state::WindowState::Field field) {
                             if (field == state::WindowState::Field::ShowAlert && state.showAlert())
                                 messages.append(state.alertMessage());
                         });
    }
    // The messages, in the order they were raised. A second raise of the same text is listed
    // again.
    QStringList messages;

private:
    // Serves only as the connection's context object.
    QObject m_context;
};

// Builds the expected alert text, e.g. {"b.zip", "c.exe"} gives "Unsupported
// files:\nb.zip\nc.exe".
QString report(const QStringList& names)
{
    return QStringLiteral("Unsupported files:\n") + names.join(u'\n');
}

} // namespace

// Drives intake::handleDrop against a WindowState built from intake::blockedExtensions(), and the
// DropItem factories that make items from drags, copied files and command-line paths.
class TestDropIntake final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // One drop of many kinds of names: accepted ones join the list in arrival order, refused ones
    // are named in the report with their case unchanged.
    void filtersByExtension()
    {
        // One dropped location and whether it is expected in droppedFiles. The rows pair
        // differently cased extensions on both sides, folders given with a trailing slash, names
        // without an extension and a dot-file.
        struct Row {
            const char* url;
            bool accepted;
        };
        const QList<Row> rows = {
            {"file:///w/Notes.TXT", true},  {"file:///w/main.cpp", true},
            {"file:///w/Logo.PNG", false},  {"file:///w/backup.tar.gz", false},
            {"file:///w/Makefile", true},   {"file:///w/src/", true},
            {"file:///w/Tool.app/", false}, {"file:///w/scan.tif", true},
            {"file:///w/old.tgz", true},    {"file:///w/song.m4a", true},
            {"file:///w/.gitignore", true}, {"file:///w/My%20Slides.KEY", false},
            {"file:///w/main.cpp", true}, // the same file twice is listed twice
        };
        state::WindowState state{intake::blockedExtensions()};
        AlertLog alerts(state);
        QList<DropItem> items;
        QList<QUrl> accepted;
        // Every row becomes an item that delivers its encoded URL. The accepted rows build the
        // expected list in the same order.
        for (const Row& row : rows) {
            const QUrl url(QString::fromLatin1(row.url));
            items.append(deliveredItem(url));
            if (row.accepted)
                accepted.append(url);
        }
        // The report names the decoded last segment: My%20Slides.KEY shows as "My Slides.KEY", and
        // Tool.app/ appears without its slash.
        const QStringList refused = {QStringLiteral("Logo.PNG"), QStringLiteral("backup.tar.gz"),
                                     QStringLiteral("Tool.app"), QStringLiteral("My Slides.KEY")};

        QVERIFY(intake::handleDrop(state, items));
        // Deliveries come from other threads, so QTRY_COMPARE runs the event loop until the alert
        // shows up. The drop gives exactly one alert, which lists every refused name in drop
        // order.
        QTRY_COMPARE(alerts.messages, QStringList{report(refused)});
        // main.cpp appears twice here, once for each time it was dropped.
        QCOMPARE(state.droppedFiles(), accepted);
        QVERIFY(state.showAlert());
    }

    // Loads are held and completed in the order c, b, a, to show that the list follows arrival and
    // not drop position.
    void returnsAtOnceAndAppendsInArrivalOrder()
    {
        state::WindowState state{intake::blockedExtensions()};
        AlertLog alerts(state);
        HeldLoads loads;
        const QUrl a = file(QStringLiteral("/p/a.txt"));
        const QUrl b = file(QStringLiteral("/p/b.png"));
        const QUrl c = file(QStringLiteral("/p/c.md"));
        QVERIFY(intake::handleDrop(state, {loads.item(a), loads.item(b), loads.item(c)}));
        // handleDrop has returned and no load has delivered yet, so the list is still empty.
        QVERIFY(state.droppedFiles().isEmpty());

        // The last item arrives first and is listed at once; nothing waits for a and b.
        loads.deliver(2);
        QTRY_COMPARE(state.droppedFiles(), QList<QUrl>{c});
        loads.deliver(1);
        loads.deliver(0);
        // c comes before a because c arrived first. b.png is refused and goes into the report
        // instead.
        QTRY_COMPARE(state.droppedFiles(), (QList<QUrl>{c, a}));
        QTRY_COMPARE(alerts.messages, QStringList{report({QStringLiteral("b.png")})});
    }

    // A load that completes after the drop's report: an accepted file still joins the list, a
    // refused one is refused without being reported.
    void lateItemsAreTakenButNotReported()
    {
        // Only slot 0 is delivered before the report is awaited, so slots 1 and 2 complete after
        // that drop's report has been raised.
        state::WindowState state{intake::blockedExtensions()};
        AlertLog alerts(state);
        HeldLoads loads;
        const QUrl early = file(QStringLiteral("/q/early.zip"));
        const QUrl lateRefused = file(QStringLiteral("/q/late.png"));
        const QUrl lateAccepted = file(QStringLiteral("/q/late.rs"));
        intake::handleDrop(state, {loads.item(early), loads.item(lateRefused), loads.item(lateAccepted)});
        loads.deliver(0);
        QTRY_COMPARE(alerts.messages, QStringList{report({QStringLiteral("early.zip")})});

        // Hiding the alert means that a second raise would both add to the log and turn
        // showAlert() back on, so either check below would catch it.
        state.setShowAlert(false);
        loads.deliver(1);
        loads.deliver(2);
        QTRY_COMPARE(state.droppedFiles(), QList<QUrl>{lateAccepted});
        QCOMPARE(alerts.messages.size(), 1);
        QVERIFY(!state.showAlert());
        // The kept message is still the first report; late.png changed nothing.
        QCOMPARE(state.alertMessage(), report({QStringLiteral("early.zip")}));
    }

    void everyDropHasItsOwnReport()
    {
        // Two drops in a row, each with a refused file. The second has two, and both are named
        // together in its own report.
        state::WindowState state{intake::blockedExtensions()};
        AlertLog alerts(state);
        intake::handleDrop(state, {deliveredItem(file(QStringLiteral("/r/a.png"))),
                                   deliveredItem(file(QStringLiteral("/r/keep.go")))});
        intake::handleDrop(state, {deliveredItem(file(QStringLiteral("/r/b.zip"))),
                                   deliveredItem(file(QStringLiteral("/r/c.exe")))});
        QTRY_COMPARE(alerts.messages.size(), 2);
        QCOMPARE(alerts.messages, (QStringList{report({QStringLiteral("a.png")}),
                                               report({QStringLiteral("b.zip"), QStringLiteral("c.exe")})}));
        // The state keeps only the latest report's text.
        QCOMPARE(state.alertMessage(), alerts.messages.last());
        QCOMPARE(state.droppedFiles(), QList<QUrl>{file(QStringLiteral("/r/keep.go"))});
    }

    // Items that offer no file URL are never loaded; failed loads and bytes that form no URL are
    // dropped silently. The report of a later drop shows that the first one's found nothing.
    void skipsItemsWithoutAUsableUrl()
    {
        state::WindowState state{intake::blockedExtensions()};
        AlertLog alerts(state);
        // Set only if handleDrop loads an item that offers no file URL.
        bool loadedAnyway = false;
        // Each item after the first either fails or delivers bytes that form no listable file URL.
        // The last two are an unclosed IPv6 bracket and a percent sign without two hex digits.
        const QList<DropItem> items = {
            DropItem(false,
                     [&loadedAnyway](DropItem::Delivery delivery) {
                         loadedAnyway = true;
                         delivery(QByteArray("file:///s/offered-anyway.png"));
                     }),
            DropItem(true, {}), // a load that fails
            deliveredItem(std::nullopt),
            deliveredItem(QByteArray()),
            deliveredItem(QByteArray("file:///s/a b.png")), // a space is not allowed in an encoded URL
            deliveredItem(QByteArray("http://[::1/x.png")),
            deliveredItem(QByteArray("file:///s/%zz.png")),
        };
        QVERIFY(intake::handleDrop(state, items));
        // A drop with no items is accepted too.
        QVERIFY(intake::handleDrop(state, {}));
        intake::handleDrop(state, {deliveredItem(file(QStringLiteral("/s/marker.svg")))});

        // Only marker.svg is named. Waiting for this report also gives the first drop's deliveries
        // time to be handled.
        QTRY_COMPARE(alerts.messages, QStringList{report({QStringLiteral("marker.svg")})});
        QVERIFY(!loadedAnyway);
        QVERIFY(state.droppedFiles().isEmpty());
    }

    void loadsArrivingAfterTheWindowIsGoneAreDropped()
    {
        // The state lives on the heap so it can be destroyed while both of its loads are still
        // held.
        auto closing = std::make_unique<state::WindowState>(intake::blockedExtensions());
        HeldLoads loads;
        intake::handleDrop(*closing, {loads.item(file(QStringLiteral("/t/a.txt"))),
                                      loads.item(file(QStringLiteral("/t/b.png")))});
        // The state is destroyed before either delivery, so both arrive for a window that no
        // longer exists.
        closing.reset();
        loads.deliver(0);
        loads.deliver(1);

        // A second state's report is awaited through the event loop. This lets any work left by
        // the late deliveries run, and proves none of it reached this state.
        state::WindowState other{intake::blockedExtensions()};
        AlertLog alerts(other);
        intake::handleDrop(other, {deliveredItem(file(QStringLiteral("/t/c.mp3")))});
        QTRY_COMPARE(alerts.messages, QStringList{report({QStringLiteral("c.mp3")})});
        QVERIFY(other.droppedFiles().isEmpty());
    }

    // The platform's items from a drag's text/uri-list: only local file URLs offer a file URL, and
    // their bytes arrive from another thread, in the order of the list.
    void itemsFromAUriList()
    {
        QMimeData mime;
        // setUrls writes a text/uri-list. The four URLs are a plain local file, the localhost
        // form, a web URL and a file URL on another host.
        mime.setUrls({QUrl(QStringLiteral("file:///home/u/a%20b.txt")),
                      QUrl(QStringLiteral("file://localhost/home/u/c.md")),
                      QUrl(QStringLiteral("https://example.org/d.txt")),
                      QUrl(QStringLiteral("file://elsewhere/e.txt"))});
        const QList<DropItem> items = DropItem::fromMimeData(mime);
        // Every URL becomes an item, including those that offer no file URL.
        QCOMPARE(items.size(), 4);
        QCOMPARE(items[0].offersFileUrl(), true);
        QCOMPARE(items[1].offersFileUrl(), true);
        QCOMPARE(items[2].offersFileUrl(), false);
        QCOMPARE(items[3].offersFileUrl(), false);

        state::WindowState state{intake::blockedExtensions()};
        intake::handleDrop(state, items);
        QTRY_COMPARE(state.droppedFiles(), (QList<QUrl>{file(QStringLiteral("/home/u/a b.txt")),
                                                        file(QStringLiteral("/home/u/c.md"))}));

        // Many at once still arrive in the order of the list.
        QList<QUrl> many;
        // 200 files, so that many threaded deliveries have a chance to interleave.
        for (int i = 0; i < 200; ++i)
            many.append(file(QStringLiteral("/many/f%1.txt").arg(i)));
        QMimeData manyMime;
        manyMime.setUrls(many);
        state::WindowState manyState{intake::blockedExtensions()};
        intake::handleDrop(manyState, DropItem::fromMimeData(manyMime));
        // Size first, so QTRY waits until all 200 have arrived; the order is then compared in one
        // step.
        QTRY_COMPARE(manyState.droppedFiles().size(), many.size());
        QCOMPARE(manyState.droppedFiles(), many);
    }

    // What a file manager copies: its text/uri-list, or GNOME's list after "copy" or "cut". Anything
    // else, plain text naming files included, gives no items.
    void itemsFromCopiedFiles_data()
    {
        // Columns: the one format offered, its raw bytes, and the local paths expected in
        // droppedFiles.
        QTest::addColumn<QString>("format");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QStringList>("listed");
        const QStringList both{QStringLiteral("/c/a.md"), QStringLiteral("/c/b c.py")};
        // CRLF line ends, with a line starting with # skipped as a comment.
        QTest::newRow("uri-list") << QStringLiteral("text/uri-list")
                                  << QByteArray("file:///c/a.md\r\n# a comment\r\nfile:///c/b%20c.py\r\n")
                                  << both;
        // GNOME's list begins with the operation on its own line. Without a trailing newline the
        // last URL is still read.
        QTest::newRow("gnome copy") << QStringLiteral("x-special/gnome-copied-files")
                                    << QByteArray("copy\nfile:///c/a.md\nfile:///c/b%20c.py") << both;
        QTest::newRow("gnome cut") << QStringLiteral("x-special/gnome-copied-files")
                                   << QByteArray("cut\nfile:///c/a.md\nfile:///c/b%20c.py\n") << both;
        // Without "copy" or "cut" on its first line, a GNOME list gives nothing.
        QTest::newRow("gnome, no operation") << QStringLiteral("x-special/gnome-copied-files")
                                             << QByteArray("file:///c/a.md\n") << QStringList();
        QTest::newRow("plain text") << QStringLiteral("text/plain") << QByteArray("file:///c/a.md\n")
                                    << QStringList();
        QTest::newRow("web address") << QStringLiteral("text/uri-list")
                                     << QByteArray("https://example.org/a.md\n") << QStringList();
        // CR alone ends lines too. SentMimeData passes these bytes through unchanged, so the
        // factory sees them as written.
        QTest::newRow("uri-list with CR alone")
            << QStringLiteral("text/uri-list")
            << QByteArray("file:///c/a.md\r# a comment\rfile:///c/b%20c.py\r") << both;
        // No file has a path that long; the name of one is never looked at, let alone shown.
        const QByteArray longest = "file:///" + QByteArray(PATH_MAX - 2, 'x');
        // longest.mid(7) is "/" followed by PATH_MAX - 2 x's, a path of PATH_MAX - 1 bytes that
        // fits PATH_MAX with its terminating NUL. tooLong adds one more x.
        const QByteArray tooLong = "file:///" + QByteArray(PATH_MAX - 1, 'x');
        // Both long entries, the one-byte-too-long path and a 4 << 20 (4194304) byte path, sit
        // between two good ones. Only the good ones are listed.
        QTest::newRow("a path longer than any file's, between two")
            << QStringLiteral("text/uri-list")
            << QByteArray("file:///c/a.md\r\n" + tooLong + "\r\nfile:///" + QByteArray(4 << 20, 'y') +
                          "\r\nfile:///c/b%20c.py\r\n")
            << both;
        QTest::newRow("the longest path a file can have")
            << QStringLiteral("text/uri-list") << QByteArray(longest + "\r\n")
            << QStringList{QString::fromLatin1(longest.mid(7))};
    }

    // Counts only the items that offer a file URL, so the check holds whether or not other lines
    // produce items. Then only the listed paths reach the state, in their order.
    void itemsFromCopiedFiles()
    {
        QFETCH(QString, format);
        QFETCH(QByteArray, data);
        QFETCH(QStringList, listed);
        const SentMimeData mime(format, data);
        const QList<DropItem> items = DropItem::fromCopiedFiles(mime);
        QCOMPARE(
            std::count_if(items.begin(), items.end(), [](const DropItem& i) { return i.offersFileUrl(); }),
            listed.size());
        state::WindowState state{intake::blockedExtensions()};
        intake::handleDrop(state, items);
        QList<QUrl> expected;
        for (const QString& path : listed)
            expected.append(file(path));
        QTRY_COMPARE(state.droppedFiles(), expected);
    }

    // Command-line paths: relative ones joined with the current folder as the kernel joins them,
    // with "." and ".." left in place, the bytes of a name kept as they are.
    void itemsFromPaths_data()
    {
        // Columns: one command-line path in raw bytes and the current folder in raw bytes.
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("folder");
        QTest::addColumn<QByteArray>("expected"); // the listed location, encoded; empty: nothing listed
        QTest::newRow("absolute") << QByteArray("/etc/hosts") << QByteArray("/home/u")
                                  << QByteArray("file:///etc/hosts");
        QTest::newRow("relative") << QByteArray("src/main.c") << QByteArray("/home/u")
                                  << QByteArray("file:///home/u/src/main.c");
        QTest::newRow("dot-dot kept") << QByteArray("../link/../a.md") << QByteArray("/home/u/w")
                                      << QByteArray("file:///home/u/w/../link/../a.md");
        QTest::newRow("in the root") << QByteArray("a.md") << QByteArray("/") << QByteArray("file:///a.md");
        // Percent, space, hash and question mark are percent-encoded: "50% #1 ?.md" becomes
        // 50%25%20%231%20%3F.md.
        QTest::newRow("special characters")
            << QByteArray("50% #1 ?.md") << QByteArray("/d") << QByteArray("file:///d/50%25%20%231%20%3F.md");
        // Byte 0xE9 is kept as the single byte %E9, not re-encoded as UTF-8.
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9.md") << QByteArray("/d")
                                   << QByteArray("file:///d/caf%E9.md");
        // A lone dash is joined with the folder like any other relative name.
        QTest::newRow("dash") << QByteArray("-") << QByteArray("/d") << QByteArray("file:///d/-");
        // An empty path gives one item that offers no file URL.
        QTest::newRow("empty") << QByteArray("") << QByteArray("/d") << QByteArray();
        // With no current folder a relative path cannot be joined, so its item offers no file URL.
        QTest::newRow("no current folder") << QByteArray("a.md") << QByteArray() << QByteArray();
    }

    void itemsFromPaths()
    {
        QFETCH(QByteArray, path);
        QFETCH(QByteArray, folder);
        QFETCH(QByteArray, expected);
        // One path always gives exactly one item. When the expected column is empty, the only
        // check is that the item offers no file URL.
        const QList<DropItem> items = DropItem::fromPaths({path}, folder);
        QCOMPARE(items.size(), 1);
        QCOMPARE(items[0].offersFileUrl(), !expected.isEmpty());
        if (expected.isEmpty())
            return;
        state::WindowState state{intake::blockedExtensions()};
        intake::handleDrop(state, items);
        QTRY_COMPARE(state.droppedFiles().size(), 1);
        // Compared encoded, byte for byte, so the percent-encoding of each row is checked exactly.
        QCOMPARE(state.droppedFiles().first().toEncoded(), expected);
    }

    void theCurrentFolderIsTheKernels()
    {
        // currentFolder() returns raw bytes. Decoded with the local 8-bit encoding, they must
        // match Qt's current path.
        QCOMPARE(QString::fromLocal8Bit(DropItem::currentFolder()), QDir::currentPath());
    }
};

// Runs without widgets. QTRY still spins the event loop to process the threaded deliveries.
QTEST_GUILESS_MAIN(TestDropIntake)
#include "tst_dropintake.moc"

// SPDX-License-Identifier: GPL-3.0-or-later
// Timings of the window side, run by scripts/bench --window (never by scripts/test): a drop of
// 10,000 files until the list shows them, painting and scrolling a list of 10,000 rows, and the
// clipboard copy of a 100 MiB merged file. Each prints Qt Test's benchmark lines; the drop and the
// copy time one whole operation per run, on fresh state, and report the median of their runs.

#include "intake/BlockedExtensions.h"
#include "intake/DropIntake.h"
#include "intake/FileList.h"
#include "intake/FileListModel.h"
#include "merge/MergeManager.h"
#include "platform/Desktop.h"
#include "platform/DropItem.h"
#include "state/WindowState.h"
#include "support/FakeDesktop.h"
#include "window/ContentView.h"
#include "window/MergeCommand.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

constexpr int kItems = 10000;
constexpr int kRuns = 7;

// 10,000 items as a drop from a file browser brings them: file URLs whose loads deliver at once,
// in nested folders, with the extensions of a source tree.
QList<platform::DropItem> droppedItems()
{
    static const char* const kExtensions[] = {"cpp", "h", "py", "md", "js", "rs", "txt", "json"};
    QList<platform::DropItem> items;
    items.reserve(kItems);
    for (int i = 0; i < kItems; ++i) {
        const QString path = QStringLiteral("/home/user/project/src/module%1/file%2.%3")
                                 .arg(i / 100, 3, 10, QLatin1Char('0'))
                                 .arg(i, 5, 10, QLatin1Char('0'))
                                 .arg(QLatin1String(kExtensions[i % 8]));
        const QByteArray encoded = QUrl::fromLocalFile(path).toEncoded();
        items.append(platform::DropItem(
            true, [encoded](platform::DropItem::Delivery delivery) { delivery(encoded); }));
    }
    return items;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

long peakResidentKiB()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

QList<QUrl> listedFiles(int count)
{
    QList<QUrl> files;
    files.reserve(count);
    for (int i = 0; i < count; ++i)
        files.append(QUrl::fromLocalFile(QStringLiteral("/home/user/project/src/file%1.cpp").arg(i)));
    return files;
}

} // namespace

class BenchWindow final : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void dropTenThousandFiles();
    void paintTenThousandRows();
    void scrollTenThousandRows();
    void copyMergedToClipboard100MiB();
};

// From the drop to the window showing all 10,000 files: every load posted to the main thread, each
// file appended to droppedFiles, the list's model and the window brought up to date, and the window
// painted once with its list filled.
void BenchWindow::dropTenThousandFiles()
{
    // Desktop services that only record what they are asked, so that only the window's own work is
    // timed.
    support::FakeDesktop desktop;
    std::vector<double> listed;
    std::vector<double> painted;
    for (int run = 0; run < kRuns; ++run) {
        const QList<platform::DropItem> items = droppedItems();
        auto view = std::make_unique<window::ContentView>(desktop);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        auto* list = view->findChild<intake::FileList*>();
        QVERIFY(list);

        QElapsedTimer timer;
        timer.start();
        intake::handleDrop(view->state(), items);
        // The loads deliver at once; their steps wait on the main thread's queue, as after a real
        // drop, and run as the event loop gets to them.
        while (view->state().droppedFiles().size() < kItems && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        QCOMPARE(view->state().droppedFiles().size(), kItems);
        QCOMPARE(list->model()->rowCount(), kItems);
        listed.push_back(double(timer.nsecsElapsed()) / 1e6);
        view->repaint();
        painted.push_back(double(timer.nsecsElapsed()) / 1e6);
        QVERIFY(list->isVisible());
    }
    qInfo("drop of %d files: listed %.1f ms, listed and painted %.1f ms (median of %d); peak RSS %ld KiB",
          kItems, median(listed), median(painted), kRuns, peakResidentKiB());
    QTest::setBenchmarkResult(median(painted), QTest::WalltimeMilliseconds);
}

// One full paint of the list as the window shows it (460 × 180), with 10,000 rows in the model.
void BenchWindow::paintTenThousandRows()
{
    state::WindowState state{intake::blockedExtensions()};
    state.setDroppedFiles(listedFiles(kItems));
    intake::FileList list(state);
    list.resize(460, intake::FileList::kHeight);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Rows are painted by the delegate: the list holds no widget per row.
    QVERIFY(list.findChildren<QWidget*>().size() < 16);
    QBENCHMARK
    {
        list.viewport()->repaint();
    }
}

// Scrolling through 10,000 rows a page at a time, each step painted.
void BenchWindow::scrollTenThousandRows()
{
    state::WindowState state{intake::blockedExtensions()};
    state.setDroppedFiles(listedFiles(kItems));
    intake::FileList list(state);
    list.resize(460, intake::FileList::kHeight);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    QScrollBar* bar = list.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    int value = 0;
    QBENCHMARK
    {
        value = value + bar->pageStep() > bar->maximum() ? 0 : value + bar->pageStep();
        bar->setValue(value);
        list.viewport()->repaint();
    }
    QVERIFY(list.findChildren<QWidget*>().size() < 16);
}

// What a successful merge of 100 MiB does for the clipboard: the merged file read whole, checked
// as UTF-8 and handed to the clipboard (the system's own, in this process). The first run fills
// memory the process never had, the later ones mostly memory it just gave back; both are shown.
void BenchWindow::copyMergedToClipboard100MiB()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("merged.txt"));
    constexpr qsizetype kSize = 100 * 1024 * 1024;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray line("    return merge(file, buffer, size) + count; // caf\xc3\xa9 \xe2\x9c\x85\n");
        QByteArray chunk;
        while (chunk.size() < 1024 * 1024)
            chunk += line;
        chunk.truncate(1024 * 1024 - 1);
        chunk += '\n';
        for (int i = 0; i < 100; ++i)
            QVERIFY(file.write(chunk) == chunk.size());
    }
    merge::MergeManager::lastOutputURL = QUrl::fromLocalFile(path);

    platform::Desktop& desktop = platform::Desktop::system();
    // Until the call returns (the text checked and on the clipboard), and until the clipboard's
    // data hands out all of it (the copy into memory done, on its own thread).
    std::vector<double> returned;
    std::vector<double> whole;
    for (int run = 0; run < 5; ++run) {
        QGuiApplication::clipboard()->clear();
        QElapsedTimer timer;
        timer.start();
        window::copyMergedToClipboard(desktop);
        returned.push_back(double(timer.nsecsElapsed()) / 1e6);
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        QVERIFY(data);
        const qsizetype size = data->data(QStringLiteral("text/plain;charset=utf-8")).size();
        whole.push_back(double(timer.nsecsElapsed()) / 1e6);
        QCOMPARE(size, kSize);
    }
    qInfo("copyMergedToClipboard of 100 MiB: returns after %.1f ms, the text all in memory after %.1f ms "
          "(medians of 5; the first, into fresh memory, %.1f / %.1f ms); peak RSS %ld KiB",
          median(returned), median(whole), returned.front(), whole.front(), peakResidentKiB());
    QTest::setBenchmarkResult(median(returned), QTest::WalltimeMilliseconds);
}

QTEST_MAIN(BenchWindow)
#include "bench_window.moc"

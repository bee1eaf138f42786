// SPDX-License-Identifier: GPL-3.0-or-later
// A merge larger than the memory limit of the window's cgroup (cgroup v1's memory controller, as
// root): copying its text would have the kernel kill the window. The window stays, the merged file
// is whole, and the alert says the text was not copied; the clipboard keeps what it held.

#include "merge/MergeManager.h"
#include "platform/AvailableMemory.h"
#include "support/Files.h"
#include "support/SandboxHome.h"
#include "window/AlertSheet.h"
#include "window/Alerts.h"
#include "window/ButtonRow.h"
#include "window/ContentView.h"
#include "window/PillButton.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScopeGuard>
#include <QTest>

#include <sys/statfs.h>
#include <unistd.h>

#include <linux/magic.h>

using support::writeFile;

namespace {

const QString kMemoryHierarchy = QStringLiteral("/sys/fs/cgroup/memory");

// This process's cgroup under the memory controller, from /proc/self/cgroup.
QString ownMemoryGroup()
{
    QFile file(QStringLiteral("/proc/self/cgroup"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QByteArrayList parts = line.split(':');
        if (parts.size() >= 3 && parts[1].split(',').contains("memory"))
            return kMemoryHierarchy + QString::fromUtf8(parts[2]);
    }
    return {};
}

bool writeValue(const QString& path, const QByteArray& value)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(value) == value.size() && file.flush();
}

QByteArray sha256Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    return file.open(QIODevice::ReadOnly) && hash.addData(&file) ? hash.result() : QByteArray();
}

// The system's clipboard; no file browser or dialogs.
class ClipboardOnlyDesktop final : public platform::Desktop {
public:
    std::optional<platform::Utf8Failure>
    copyFileToClipboard(const QString& path, platform::ClipboardKeeper::Prepared* ready) override
    {
        return platform::Desktop::system().copyFileToClipboard(path, ready);
    }
    void openFolder(const QUrl&) override {}
    FolderChoice pickFolder(QWidget*) override { return {}; }
    QList<QUrl> pickFiles(QWidget*) override { return {}; }
    QList<platform::DropItem> copiedFiles() override { return {}; }
};

} // namespace

class TestMemoryLimit final : public QObject {
    Q_OBJECT

    support::SandboxHome m_home;

private Q_SLOTS:
    void aMergeLargerThanTheLimitIsNotCopied()
    {
        const QString parent = ownMemoryGroup();
        if (::geteuid() != 0 || parent.isEmpty() ||
            !QFileInfo(parent + QStringLiteral("/cgroup.procs")).isWritable())
            QSKIP("needs root and cgroup v1's memory controller");
        QVERIFY(m_home.isValid());
        m_home.use();
        // Page cache of a disk can be written back and dropped under the limit; a tmpfs's pages
        // cannot, and the merge itself would not fit.
        struct statfs home {};
        QVERIFY(::statfs(QFile::encodeName(m_home.filePath(QString())).constData(), &home) == 0);
        if (home.f_type == TMPFS_MAGIC)
            QSKIP("the temporary folder is a tmpfs");

        // An input larger than the whole limit, written before the limit applies.
        constexpr qsizetype kLimit = 96 * 1024 * 1024;
        const QString input = m_home.filePath(QStringLiteral("large.txt"));
        {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            const QByteArray line = "\xe2\x9c\x85 a line of text that is valid UTF-8 and repeated\n";
            const QByteArray block = line.repeated(1024 * 1024 / line.size());
            for (qsizetype written = 0; written < 2 * kLimit; written += block.size())
                QVERIFY(file.write(block) == block.size());
        }

        ClipboardOnlyDesktop desktop;
        window::ContentView view(desktop);
        view.state().setDroppedFiles({QUrl::fromLocalFile(input)});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->setText(QStringLiteral("copied before"));

        // A cgroup of the test's own under its own, limited, with this process in it. Memory
        // charged before the move stays with the parent: the limit applies to what comes after.
        const QString group = parent + QStringLiteral("/tarvolo-memory-limit-%1").arg(::getpid());
        QVERIFY(QDir().mkpath(group));
        const auto leaveGroup = [&] {
            writeValue(parent + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid()));
            QDir().rmdir(group);
        };
        const auto leaveOnFailure = qScopeGuard(leaveGroup);
        QVERIFY(writeValue(group + QStringLiteral("/memory.limit_in_bytes"), QByteArray::number(kLimit)));
        QVERIFY(writeValue(group + QStringLiteral("/cgroup.procs"), QByteArray::number(::getpid())));
        const std::optional<std::uint64_t> available = platform::availableMemory();
        QVERIFY(available && *available <= std::uint64_t(kLimit));

        window::PillButton* merge = view.findChild<window::ButtonRow*>()->mergeButton();
        QTest::mouseClick(merge, Qt::LeftButton, {}, merge->rect().center());
        window::AlertSheet* alert = nullptr;
        QVERIFY(QTest::qWaitFor(
            [&] {
                alert = view.alerts().presented();
                return alert && alert->objectName() == QLatin1String("mergeCompleteAlert");
            },
            60000));
        QCOMPARE(alert->text(),
                 QStringLiteral("The merged file has been created in Downloads. It was not copied "
                                "to the clipboard: it is too large for the memory available."));
        QCOMPARE(clipboard->text(), QStringLiteral("copied before"));
        QVERIFY(view.isVisible());
        leaveGroup(); // out of the limit before the merged file is read back
        QTest::mouseClick(alert->buttons().last(), Qt::LeftButton);

        // The merged file is whole: its block's opening line, the input, its closing lines.
        QVERIFY(merge::MergeManager::lastOutputURL);
        const QString merged = merge::MergeManager::lastOutputURL->toLocalFile();
        QFile file(merged);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray opening = "```large.txt\n";
        const QByteArray closing = "\n```\n\n";
        QCOMPARE(file.size(), opening.size() + QFileInfo(input).size() + closing.size());
        QCOMPARE(file.read(opening.size()), opening);
        QCryptographicHash body(QCryptographicHash::Sha256);
        qsizetype left = QFileInfo(input).size();
        while (left > 0) {
            const QByteArray piece = file.read(std::min<qsizetype>(left, 4 * 1024 * 1024));
            QVERIFY(!piece.isEmpty());
            body.addData(piece);
            left -= piece.size();
        }
        QCOMPARE(body.result(), sha256Of(input));
        QCOMPARE(file.readAll(), closing);
        clipboard->clear();
    }
};

QTEST_MAIN(TestMemoryLimit)
#include "tst_memorylimit.moc"

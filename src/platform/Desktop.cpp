// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Desktop.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

class SystemDesktop final : public Desktop {
public:
    void copyToClipboard(const QByteArray& utf8Text) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        auto* data = new QMimeData; // owned by the clipboard, deleted when another program takes it
        // Both text types share the one array, and a reader of either is handed these bytes as they
        // are: the X11 plugin serves text/plain as UTF8_STRING too. (setText would keep the text as
        // UTF-16, twice its size, and encode it again for every paste.)
        data->setData(QStringLiteral("text/plain;charset=utf-8"), utf8Text);
        data->setData(QStringLiteral("text/plain"), utf8Text);
        clipboard->setMimeData(data);
    }

    void openFolder(const QUrl& folder) override { QDesktopServices::openUrl(folder); }

    FolderChoice pickFolder(QWidget* parent) override
    {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
        if (dialog.exec() != QDialog::Accepted)
            return {};
        const QList<QUrl> urls = dialog.selectedUrls();
        FolderChoice choice{.confirmed = true, .folder = std::nullopt};
        if (!urls.isEmpty() && !urls.first().isEmpty())
            choice.folder = urls.first();
        return choice;
    }

    QList<QUrl> pickFiles(QWidget* parent) override
    {
        return QFileDialog::getOpenFileUrls(parent, QStringLiteral("Add Files"));
    }

    QList<DropItem> copiedFiles() override
    {
        const QMimeData* data = QGuiApplication::clipboard()->mimeData();
        return data ? DropItem::fromCopiedFiles(*data) : QList<DropItem>();
    }
};

} // namespace

BusyCursor::BusyCursor()
{
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The work that follows keeps the event loop from running. X11 sends the new cursor at once;
    // Wayland sends its requests when the event loop wakes, so it is told it has.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance())
        Q_EMIT dispatcher->awake();
}

BusyCursor::~BusyCursor()
{
    QGuiApplication::restoreOverrideCursor();
}

Desktop& Desktop::system()
{
    static SystemDesktop desktop;
    return desktop;
}

} // namespace platform

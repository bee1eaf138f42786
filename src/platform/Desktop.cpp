#include "platform/Desktop.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

class SystemDesktop final : public Desktop {
public:
    void copyToClipboard(const QString& text) override
    {
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        auto* data = new QMimeData; // owned by the clipboard
        data->setText(text);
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

Desktop& Desktop::system()
{
    static SystemDesktop desktop;
    return desktop;
}

} // namespace platform

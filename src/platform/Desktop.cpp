// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Desktop.h"

#include "platform/ClipboardKeeper.h"

#include <QAbstractEventDispatcher>
#include <QClipboard>
#include <QDesktopServices>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMimeData>
#include <QStringList>
#include <QVariant>

namespace platform {

namespace {

// The clipboard's plain text: the bytes of a text, under both plain-text types. Readers of either
// are handed those bytes as they are, shared, never decoded: the X11 plugin serves text/plain as
// UTF8_STRING too. (setText would keep the text as UTF-16, twice its size, and encode it again for
// every paste.) Owned by the clipboard, which deletes it when this program copies again.
class PlainText final : public QMimeData {
public:
    explicit PlainText(Utf8Text text)
        : m_text(std::move(text))
    {
        // Qt's X11 plugin deletes the clipboard's data once another program owns the clipboard;
        // its Wayland plugin keeps it until this program copies again. The text is let go either
        // way: once this data was the clipboard's and is no longer.
        QClipboard* clipboard = QGuiApplication::clipboard();
        connect(clipboard, &QClipboard::changed, this, [this, clipboard](QClipboard::Mode mode) {
            if (mode != QClipboard::Clipboard)
                return;
            if (clipboard->ownsClipboard())
                m_owned = true;
            else if (m_owned)
                m_text = Utf8Text(QByteArray());
        });
    }

    QStringList formats() const override { return {kUtf8PlainText, kPlainText}; }

    bool hasFormat(const QString& type) const override
    {
        return type == kUtf8PlainText || type == kPlainText;
    }

protected:
    QVariant retrieveData(const QString& type, QMetaType) const override
    {
        if (!hasFormat(type))
            return {};
        return m_text.bytes(); // whole before it was put on the clipboard
    }

private:
    static inline const QString kUtf8PlainText = QStringLiteral("text/plain;charset=utf-8");
    static inline const QString kPlainText = QStringLiteral("text/plain");

    Utf8Text m_text;
    bool m_owned = false;
};

// Runs a file dialog without the completer popup under its path field: with a screen reader
// running, that popup can leave the reader hanging, and speech and often the keyboard then go dead.
// The path typed is taken just the same. The dialog builds its own fields only as it shows (when no
// desktop dialog takes its place), so they are looked for then.
class CompleterRemover final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show) {
            for (QLineEdit* edit : watched->findChildren<QLineEdit*>())
                edit->setCompleter(nullptr);
        }
        return false;
    }
};

bool runWithoutCompleter(QFileDialog& dialog)
{
    CompleterRemover remover;
    dialog.installEventFilter(&remover);
    return dialog.exec() == QDialog::Accepted;
}

class SystemDesktop final : public Desktop {
public:
    std::optional<Utf8Failure> copyFileToClipboard(const QString& path,
                                                   ClipboardKeeper::Prepared* ready) override
    {
        const ClipboardKeeper::Outcome kept =
            ClipboardKeeper::copyFile(path, QGuiApplication::platformName(), ready);
        if (std::holds_alternative<ClipboardKeeper::Copied>(kept))
            return std::nullopt;
        if (const auto* failure = std::get_if<Utf8Failure>(&kept))
            return *failure;

        // No keeper here: the text is this program's to serve, while it runs.
        const Utf8Read read = readUtf8File(path);
        if (!read.text)
            return read.failure;
        QClipboard* clipboard = QGuiApplication::clipboard();
        clipboard->clear();
        clipboard->setMimeData(new PlainText(*read.text));
        return std::nullopt;
    }

    void openFolder(const QUrl& folder) override { QDesktopServices::openUrl(folder); }

    FolderChoice pickFolder(QWidget* parent) override
    {
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly, true);
        dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
        if (!runWithoutCompleter(dialog))
            return {};
        const QList<QUrl> urls = dialog.selectedUrls();
        FolderChoice choice{.confirmed = true, .folder = std::nullopt};
        if (!urls.isEmpty() && !urls.first().isEmpty())
            choice.folder = urls.first();
        return choice;
    }

    QList<QUrl> pickFiles(QWidget* parent) override
    {
        QFileDialog dialog(parent, QStringLiteral("Add Files"));
        dialog.setFileMode(QFileDialog::ExistingFiles);
        return runWithoutCompleter(dialog) ? dialog.selectedUrls() : QList<QUrl>();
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

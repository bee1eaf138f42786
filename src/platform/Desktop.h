// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/ClipboardKeeper.h"
#include "platform/DropItem.h"
#include "platform/Utf8File.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

class QWidget;

namespace platform {

// The desktop services the window calls: the clipboard, the file browser, the folder picker and the
// file dialog. The window takes them through this interface so tests can watch them.
class Desktop {
public:
    struct FolderChoice {
        bool confirmed = false;     // the user pressed "Select"
        std::optional<QUrl> folder; // what the picker reported, if anything
    };

    virtual ~Desktop() = default;

    // Puts exactly the file's text (readUtf8File), whole, on the clipboard as plain text, in place
    // of what it held; it stays there until another program copies, after this program has ended
    // too. Why not when it could not: the clipboard then keeps what it held. A keeper started ahead
    // for it, if any, is `ready`.
    virtual std::optional<Utf8Failure> copyFileToClipboard(const QString& path,
                                                           ClipboardKeeper::Prepared* ready) = 0;

    // Shows the folder in the desktop's file browser. The outcome is not reported.
    virtual void openFolder(const QUrl& folder) = 0;

    // Runs a modal picker for exactly one folder, with the confirm button reading "Select".
    virtual FolderChoice pickFolder(QWidget* parent) = 0;

    // Runs the desktop's modal file dialog for any number of existing files; the files chosen, in
    // the dialog's order, or none when the user cancelled.
    virtual QList<QUrl> pickFiles(QWidget* parent) = 0;

    // The files on the clipboard, as a file manager copies them (DropItem::fromCopiedFiles); none
    // when it holds anything else.
    virtual QList<DropItem> copiedFiles() = 0;

    // The real services of this desktop.
    static Desktop& system();
};

// While one lives, the application's windows show the busy cursor: for work that blocks the main
// thread, so the window looks busy rather than hung. Restored when it goes, on every path.
class BusyCursor final {
public:
    BusyCursor();
    ~BusyCursor();
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
};

} // namespace platform

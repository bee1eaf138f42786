// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Utf8File.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>

namespace platform {

// tarvolo-clipboard, the program that keeps a merged file's text on the clipboard with no window:
// it reads and checks the file itself, owns the clipboard until another program copies, and lives on
// after the window (or the command) that started it, in a session of its own. The window then
// never holds the text, and no paste ever waits on the window, or the window on a paste.
class ClipboardKeeper final {
public:
    struct Copied {};
    // No keeper can own the clipboard here: no display answers (or none is named), or the one that
    // does offers no way for a program without a window to set its clipboard. A window must then
    // serve the text itself.
    struct NotHere {
        bool installed = true; // false: there is no keeper program, or it cannot be run
    };
    using Outcome = std::variant<Copied, Utf8Failure, NotHere>;

    // A keeper started ahead of the file it is to copy, waiting for it, so that its own start-up and
    // its display's greeting run while the file is still being made (beside a merge) rather than
    // after. It touches no clipboard while it waits. The copyFile it is handed to takes it; one not
    // taken by the time this is destroyed is let go, and ends.
    class Prepared final {
    public:
        // Starts the keeper, where one may reach a clipboard from here.
        explicit Prepared(const QString& windowPlatform);
        ~Prepared();
        Prepared(const Prepared&) = delete;
        Prepared& operator=(const Prepared&) = delete;
        Prepared(Prepared&&) = delete;
        Prepared& operator=(Prepared&&) = delete;

    private:
        friend class ClipboardKeeper;
        QByteArray m_protocol;
        // Where it answers and where its file's path goes; -1 when none was started or it was taken.
        int m_answer = -1;
        int m_path = -1;
    };

    // Hands the file to a keeper, `ready` when that was prepared for windowPlatform, else a new one,
    // and waits for its answer: once it answers, the clipboard holds the file's whole text or still
    // what it held. windowPlatform is the Qt platform this program's windows speak
    // (QGuiApplication::platformName()), empty for a program without windows.
    static Outcome copyFile(const QString& path, const QString& windowPlatform, Prepared* ready = nullptr);

    // Whether any clipboard may be reached from here at all: false where neither a window's display
    // nor the session's (WAYLAND_DISPLAY, DISPLAY) is known, and no keeper could be of use.
    static bool mayReachClipboard(const QString& windowPlatform);
};

} // namespace platform

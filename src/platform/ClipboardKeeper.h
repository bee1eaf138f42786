// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Utf8File.h"

#include <QString>

#include <optional>
#include <variant>

namespace platform {

// tarvolo-clipboard, the program that keeps a merged file's text on the clipboard with no window:
// it reads and checks the file itself, owns the clipboard until another program copies, and lives on
// after the window, in a session of its own. The window then never holds the text, and no paste
// ever waits on the window, or the window on a paste.
class ClipboardKeeper final {
public:
    struct Copied {};
    // No keeper can own the clipboard here (no such program, a desktop without a way for a program
    // without a window to set it): the window must serve the text itself.
    struct NotHere {};
    using Outcome = std::variant<Copied, Utf8Failure, NotHere>;

    // Starts a keeper for the file and waits for its answer: once it answers, the clipboard holds
    // the file's whole text or still what it held.
    static Outcome copyFile(const QString& path);
};

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StandardDescriptors.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

// A descriptor counts as closed only when fcntl fails with EBADF; any other failure leaves it
// untouched.
void openClosedStandardDescriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF)
            continue;
        // open() takes the lowest free descriptor: this one, as those below it are open.
        const int opened = ::open("/dev/null", O_RDWR);
        // When open() returns another descriptor, it is closed again, so the call leaves nothing
        // open beyond the one it fills.
        if (opened >= 0 && opened != fd)
            ::close(opened);
    }
}

QString forTerminal(int fd, const QString& text, bool keepLineFeeds)
{
    if (!::isatty(fd))
        return text;
    QString shown;
    shown.reserve(text.size());
    for (const QChar c : text) {
        const char16_t code = c.unicode();
        // C0 controls and DEL through the C1 range count; for example ESC (0x1b) is written as the
        // four characters \x1b.
        const bool control = code < 0x20 || (code >= 0x7f && code < 0xa0);
        if (control && !(keepLineFeeds && code == u'\n'))
            shown += QStringLiteral("\\x%1").arg(static_cast<unsigned>(code), 2, 16, QLatin1Char('0'));
        else
            shown += c;
    }
    return shown;
}

} // namespace platform

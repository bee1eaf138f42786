// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ClipboardKeeper.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

namespace {

// A keeper gives each display it tries a few seconds to answer, and says 'R' once one has: one
// that has not said so by then is taken to have failed.
constexpr int kReachTimeoutMs = 30 * 1000;
// Then it reads the whole file, which for gigabytes on a slow disk takes a while, and takes the
// clipboard, which its display again answers in seconds or not at all.
constexpr int kAnswerTimeoutMs = 120 * 1000;

// The keeper beside this program in the build, or where the package puts it.
QString keeperProgram()
{
    const QString folder = QCoreApplication::applicationDirPath();
    for (const QString& candidate : {folder + QStringLiteral("/tarvolo-clipboard"),
                                     folder + QStringLiteral("/../libexec/tarvolo/tarvolo-clipboard")}) {
        if (QFileInfo(candidate).isExecutable())
            return candidate;
    }
    return {};
}

// The clipboards the keeper tries, in order, as it names them. A window's own display first, as
// its toolkit chose it: X11's when it speaks X11; on Wayland the compositor's data control, then its
// X11 display where it runs one (GNOME's mutter offers no data control, but shares the clipboard of
// its Xwayland with Wayland programs). Without windows (tarvolo-merge) the session's displays, as
// the environment names them, Wayland first. The keeper finds which answers.
QByteArrayList clipboards(const QString& windowPlatform)
{
    const bool hasX11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    QByteArrayList names;
    if (windowPlatform == QLatin1String("xcb")) {
        names = {"x11"};
    } else if (windowPlatform.startsWith(QLatin1String("wayland"))) {
        names = {"wayland"};
        if (hasX11)
            names.append("x11");
    } else if (windowPlatform.isEmpty()) {
        if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
            names.append("wayland");
        if (hasX11)
            names.append("x11");
    }
    return names; // none for windows drawn off screen
}

// Starts the keeper as the grandchild of this process, so that it is nobody's child to wait for
// here and lives on when this process ends. The read end of its answer pipe, or -1.
int startKeeper(const QByteArray& program, const QByteArray& protocol, const QByteArray& file)
{
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return -1;
    char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(protocol.constData()),
                          const_cast<char*>(file.constData()), nullptr};
    const pid_t middle = ::fork();
    if (middle == 0) {
        // Only calls that are safe after fork in a program with threads, until exec.
        if (::fork() == 0) {
            ::dup2(answer[1], 3); // dup2 clears close-on-exec on the copy
            ::execv(argv[0], argv);
            const char cannotRun = 'E';
            (void)::write(3, &cannotRun, 1);
            ::_exit(0);
        }
        ::_exit(0);
    }
    ::close(answer[1]);
    if (middle < 0) {
        ::close(answer[0]);
        return -1;
    }
    while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
    }
    return answer[0];
}

// One byte from the keeper, or 0 when it ended without one or none came in time.
char nextAnswer(int fd, int timeoutMs)
{
    pollfd wait{.fd = fd, .events = POLLIN, .revents = 0};
    int ready = 0;
    while ((ready = ::poll(&wait, 1, timeoutMs)) < 0 && errno == EINTR) {
    }
    char outcome = 0;
    if (ready != 1 || ::read(fd, &outcome, 1) != 1)
        outcome = 0;
    return outcome;
}

// The keeper's last answer, or 0. The pipe is closed at once, read or not: a keeper whose 'C'
// comes after this gave up finds it unread and lets the clipboard go.
char readAnswer(int fd)
{
    char outcome = nextAnswer(fd, kReachTimeoutMs);
    if (outcome == 'R')
        outcome = nextAnswer(fd, kAnswerTimeoutMs);
    ::close(fd);
    return outcome;
}

} // namespace

bool ClipboardKeeper::mayReachClipboard(const QString& windowPlatform)
{
    return !clipboards(windowPlatform).isEmpty();
}

ClipboardKeeper::Outcome ClipboardKeeper::copyFile(const QString& path, const QString& windowPlatform)
{
    const QByteArrayList names = clipboards(windowPlatform);
    if (names.isEmpty())
        return NotHere{};
    const QString program = keeperProgram();
    if (program.isEmpty())
        return NotHere{.installed = false};
    const int answer = startKeeper(QFile::encodeName(program), names.join(','), QFile::encodeName(path));
    if (answer < 0)
        return NotHere{};
    switch (readAnswer(answer)) {
    case 'C':
        return Copied{};
    case 'N':
        return Utf8Failure::NotUtf8;
    case 'L':
        return Utf8Failure::TooLarge;
    case 'X':
        return NotHere{};
    case 'E':
        return NotHere{.installed = false};
    default: // 'F', or a keeper that ended or stalled without an answer
        return Utf8Failure::Unreadable;
    }
}

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ClipboardKeeper.h"

#include <QByteArrayList>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <utility>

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

// The keeper's descriptors: its answers go out on the one, its file's path comes in on the other.
constexpr int kAnswerDescriptor = 3;
constexpr int kPathDescriptor = 4;
// Each of the two short-lived processes that start the keeper runs on a stack of its own.
constexpr std::size_t kStartStack = 64 * 1024;

// A keeper started, not yet given its file.
struct Started {
    int answer = -1; // the read end of the pipe it answers on
    int path = -1;   // this end of the socket its file's path is written to
};

// What the two processes that start the keeper need, in this process's memory, which they share.
struct Launch {
    char* const* argv;
    int answer;
    int path;
    char* keeperStackTop;
};

// The keeper itself, once it is exec'd. Like the process before it, it shares this process's memory
// until then (CLONE_VM | CLONE_VFORK): nothing of this process is copied, which for a window of
// tens of megabytes took milliseconds of every merge, so both make system calls only. Both run on
// stacks of their own and end there: left uninstrumented by the address sanitizer, whose poisoned
// frames would otherwise stay behind on memory this process maps again later.
[[gnu::no_sanitize_address]] int execKeeper(void* arg)
{
    const auto& launch = *static_cast<const Launch*>(arg);
    ::dup2(launch.answer, kAnswerDescriptor); // dup2 clears close-on-exec on the copy
    ::dup2(launch.path, kPathDescriptor);
    ::execv(launch.argv[0], launch.argv);
    const char cannotRun = 'E';
    (void)::write(kAnswerDescriptor, &cannotRun, 1);
    ::_exit(0);
}

// The keeper's parent, gone as soon as the keeper runs, so that the keeper is nobody's child to
// wait for here and lives on when this process ends.
[[gnu::no_sanitize_address]] int startKeeperAndLeave(void* arg)
{
    const auto& launch = *static_cast<const Launch*>(arg);
    (void)::clone(execKeeper, launch.keeperStackTop, CLONE_VM | CLONE_VFORK | SIGCHLD, arg);
    ::_exit(0);
}

// A descriptor moved above the keeper's own numbers, so that placing one at 3 or 4 never
// overwrites the other; -1 when it cannot be.
int aboveKeeperDescriptors(int fd)
{
    if (fd > kPathDescriptor)
        return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kPathDescriptor + 1);
    ::close(fd);
    return moved;
}

std::optional<Started> startKeeper(const QByteArray& program, const QByteArray& protocol)
{
    int answer[2];
    if (::pipe2(answer, O_CLOEXEC) != 0)
        return std::nullopt;
    int path[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, path) != 0) {
        ::close(answer[0]);
        ::close(answer[1]);
        return std::nullopt;
    }
    answer[1] = aboveKeeperDescriptors(answer[1]);
    path[1] = aboveKeeperDescriptors(path[1]);
    const auto stacks = static_cast<char*>(::mmap(nullptr, 2 * kStartStack, PROT_READ | PROT_WRITE,
                                                  MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0));
    pid_t middle = -1;
    if (answer[1] >= 0 && path[1] >= 0 && stacks != MAP_FAILED) {
        char* const argv[] = {const_cast<char*>(program.constData()), const_cast<char*>(protocol.constData()),
                              nullptr};
        Launch launch{
            .argv = argv, .answer = answer[1], .path = path[1], .keeperStackTop = stacks + kStartStack};
        // No handler of this process may run on the shared memory meanwhile; the keeper sets its
        // own signals.
        sigset_t all;
        sigset_t before;
        ::sigfillset(&all);
        ::pthread_sigmask(SIG_SETMASK, &all, &before);
        middle =
            ::clone(startKeeperAndLeave, stacks + 2 * kStartStack, CLONE_VM | CLONE_VFORK | SIGCHLD, &launch);
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    }
    if (middle > 0) {
        while (::waitpid(middle, nullptr, 0) < 0 && errno == EINTR) {
        }
    }
    if (stacks != MAP_FAILED)
        ::munmap(stacks, 2 * kStartStack);
    for (const int theirs : {answer[1], path[1]}) {
        if (theirs >= 0)
            ::close(theirs);
    }
    if (middle <= 0) {
        ::close(answer[0]);
        ::close(path[0]);
        return std::nullopt;
    }
    return Started{.answer = answer[0], .path = path[0]};
}

// The file's path to the keeper, whole and absolute (it has left this process's folder), then the
// end of it. A keeper that is gone (it found no display) reads nothing; its answer says why.
void giveFile(int path, const QString& file)
{
    const QByteArray bytes = QFile::encodeName(QFileInfo(file).absoluteFilePath());
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n =
            ::send(path, bytes.constData() + sent, static_cast<size_t>(bytes.size() - sent), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        sent += n;
    }
    ::close(path);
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

ClipboardKeeper::Prepared::Prepared(const QString& windowPlatform)
{
    const QByteArray protocol = clipboards(windowPlatform).join(',');
    const QString program = keeperProgram();
    if (protocol.isEmpty() || program.isEmpty())
        return;
    const std::optional<Started> started = startKeeper(QFile::encodeName(program), protocol);
    if (!started)
        return;
    m_protocol = protocol;
    m_answer = started->answer;
    m_path = started->path;
}

ClipboardKeeper::Prepared::~Prepared()
{
    // The keeper reads the end of its path with none, and ends.
    for (const int fd : {m_path, m_answer}) {
        if (fd >= 0)
            ::close(fd);
    }
}

ClipboardKeeper::Outcome ClipboardKeeper::copyFile(const QString& path, const QString& windowPlatform,
                                                   Prepared* ready)
{
    const QByteArray protocol = clipboards(windowPlatform).join(',');
    if (protocol.isEmpty())
        return NotHere{};
    std::optional<Started> keeper;
    if (ready && ready->m_path >= 0 && ready->m_protocol == protocol)
        keeper =
            Started{.answer = std::exchange(ready->m_answer, -1), .path = std::exchange(ready->m_path, -1)};
    if (!keeper) {
        const QString program = keeperProgram();
        if (program.isEmpty())
            return NotHere{.installed = false};
        keeper = startKeeper(QFile::encodeName(program), protocol);
        if (!keeper)
            return NotHere{};
    }
    giveFile(keeper->path, path);
    switch (readAnswer(keeper->answer)) {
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

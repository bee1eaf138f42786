// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolo-clipboard: keeps a merged file's text on the clipboard with no window, for as long as no
// other program copies, whether or not the window that merged it is still open.
//
//   tarvolo-clipboard CLIPBOARDS
//
// CLIPBOARDS names the clipboards to try, in order, separated by commas: "wayland" (through the
// compositor's data control) and "x11"; the first whose display answers and lets this program own
// its selection is set. Started by the window (as its merge starts, so that this program's start-up
// and its display's greeting run beside the merge) or by tarvolo-merge --copy, with a pipe as
// descriptor 3 on which it answers, and a socket as descriptor 4 from which it reads the merged
// file's absolute path, up to the end of what is written there; an end with no path means there is
// nothing to copy after all, and the program ends without a word and without touching a clipboard.
// It answers first 'R' once a display has answered (a display that does not answer in seconds is
// taken to be none); then, given the path, it reads the file, and answers one byte: 'C' once the text
// is whole in memory and the clipboard is its; 'N' not UTF-8 text, 'L' too large for the memory
// left, 'F' the file could not be read; 'X' no clipboard this program can own here (the window then
// serves the text itself), given without the 'R' when no display answered. The clipboard the window
// or another keeper held is only taken while the answer is still waited for, and kept only once the
// 'C' has been read: a program that gave up waiting (its end of the pipe closed) is never told a
// failure that turns into a copy later. The merged file is closed before the answer, and it is
// only read once a clipboard was found.

#include "keeper/WaylandSelection.h"
#include "keeper/X11Selection.h"
#include "platform/Utf8File.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

constexpr int kAnswer = 3;
constexpr int kFilePath = 4;

// False when nobody reads the answers any more (SIGPIPE is ignored).
bool tell(char outcome)
{
    return ::write(kAnswer, &outcome, 1) == 1;
}

// The last answer; nothing is done after it but to end, whether or not it is read.
[[noreturn]] void answer(char outcome)
{
    (void)tell(outcome);
    ::_exit(0);
}

// Whether the program that started this one still waits for its answer: its end of the pipe is
// open.
bool stillAsked()
{
    pollfd pipe{.fd = kAnswer, .events = 0, .revents = 0};
    return ::poll(&pipe, 1, 0) == 0;
}

// Whether the answer just told was read: the reader closes its end once it has read it, or once it
// has given up waiting, the byte then left in the pipe. A reader that neither reads nor closes for
// this long (it is stopped) will find the answer there when it goes on.
bool answerRead()
{
    pollfd pipe{.fd = kAnswer, .events = 0, .revents = 0};
    while (::poll(&pipe, 1, std::chrono::milliseconds(keeper::kDisplayAnswers).count()) < 0 &&
           errno == EINTR) {
    }
    int unread = 0;
    return !(pipe.revents & POLLERR) || (::ioctl(kAnswer, FIONREAD, &unread) == 0 && unread == 0);
}

// Nothing of the window's is kept: not its terminal, its session or its working folder, so a
// terminal that closes or a session that ends does not wait for this program, or take it with it
// before the text is lost anyway.
void leaveTheWindowBehind()
{
    ::setsid();
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(null, STDERR_FILENO);
        if (null > kFilePath)
            ::close(null);
    }
    // Nor any other descriptor it was given: a pipe left open here would keep its reader waiting
    // for an end of file that never comes (as $(tarvolo-merge --copy ...) would).
    ::close_range(kFilePath + 1, UINT_MAX, 0);
    (void)::chdir("/");
    // Nor the signals it held back or ignored, which exec keeps (tarvolo-merge blocks SIGTERM and
    // the like on all its threads to clean up after itself): the end of the session sends SIGTERM,
    // and this program ends with it.
    sigset_t none;
    ::sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (const int ending : {SIGHUP, SIGINT, SIGQUIT, SIGTERM})
        std::signal(ending, SIG_DFL);
    // A reader that goes away mid-paste is an error on its descriptor, not the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
}

// The merged file's path, all that is written on its descriptor before the starter closes it; empty
// when it closed it with none (the merge failed, or was stopped).
QByteArray fileToRead()
{
    QByteArray path;
    char piece[4096];
    for (;;) {
        const ssize_t got = ::read(kFilePath, piece, sizeof piece);
        if (got > 0) {
            path.append(piece, got);
        } else if (got == 0 || errno != EINTR) {
            if (got < 0)
                path.clear();
            break;
        }
    }
    ::close(kFilePath);
    return path;
}

// The first of the named clipboards that can be set from here.
std::unique_ptr<keeper::Selection> connect(const QByteArray& names)
{
    for (const QByteArray& name : names.split(',')) {
        std::unique_ptr<keeper::Selection> selection = name == "wayland" ? keeper::connectToWayland()
                                                       : name == "x11"   ? keeper::connectToX11()
                                                                         : nullptr;
        if (selection)
            return selection;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2 || ::fcntl(kAnswer, F_GETFD) < 0 || ::fcntl(kFilePath, F_GETFD) < 0)
        return 2;
    const QByteArray clipboards = argv[1];
    leaveTheWindowBehind();

    const std::unique_ptr<keeper::Selection> selection = connect(clipboards);
    if (!selection)
        answer('X');
    if (!tell('R'))
        ::_exit(0);
    const QByteArray file = fileToRead();
    if (file.isEmpty())
        ::_exit(0);
    const platform::Utf8Read read = platform::readUtf8File(QFile::decodeName(file));
    if (!read.text) {
        answer(read.failure == platform::Utf8Failure::NotUtf8    ? 'N'
               : read.failure == platform::Utf8Failure::TooLarge ? 'L'
                                                                 : 'F');
    }
    const QByteArray text = read.text->bytes();
    // Not taken for a program that has stopped waiting (it told its user the copy failed).
    if (!stillAsked())
        ::_exit(0);
    if (!selection->take(text))
        answer('X');
    if (!tell('C') || !answerRead()) {
        selection->giveBack();
        ::_exit(0);
    }
    ::close(kAnswer);
    selection->serve();
    // Gone at once: the text, perhaps gigabytes, is the system's to take back, not freed piece by
    // piece (or searched for leaks) while the next keeper already serves.
    ::_exit(0);
}

// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolo-clipboard: keeps a merged file's text on the clipboard with no window, for as long as no
// other program copies, whether or not the window that merged it is still open.
//
//   tarvolo-clipboard CLIPBOARDS FILE
//
// CLIPBOARDS names the clipboards to try, in order, separated by commas: "wayland" (through the
// compositor's data control) and "x11"; the first whose display answers and lets this program own
// its selection is set. Started by the window or by tarvolo-merge --copy, with a pipe as descriptor
// 3 on which it answers one byte: 'C' once the text is whole in memory and the clipboard is its;
// 'N' not UTF-8 text, 'L' too large for the memory left, 'F' the file could not be read; 'X' no
// clipboard this program can own here (the window then serves the text itself). The clipboard the
// window or another keeper held is only taken with 'C'. The merged file is closed before the
// answer, and it is only read once a clipboard was found.

#include "keeper/WaylandSelection.h"
#include "keeper/X11Selection.h"
#include "platform/Utf8File.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <fcntl.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstring>
#include <memory>

namespace {

constexpr int kAnswer = 3;

void answer(char outcome)
{
    (void)::write(kAnswer, &outcome, 1);
    ::close(kAnswer);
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
        if (null > kAnswer)
            ::close(null);
    }
    // Nor any other descriptor it was given: a pipe left open here would keep its reader waiting
    // for an end of file that never comes (as $(tarvolo-merge --copy ...) would).
    ::close_range(kAnswer + 1, UINT_MAX, 0);
    (void)::chdir("/");
    // A reader that goes away mid-paste is an error on its descriptor, not the end of this program.
    std::signal(SIGPIPE, SIG_IGN);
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
    if (argc != 3 || ::fcntl(kAnswer, F_GETFD) < 0)
        return 2;
    const QByteArray clipboards = argv[1];
    const QString file =
        QFileInfo(QFile::decodeName(argv[2])).absoluteFilePath(); // before leaving the folder
    leaveTheWindowBehind();

    const std::unique_ptr<keeper::Selection> selection = connect(clipboards);
    if (!selection) {
        answer('X');
        return 0;
    }
    const platform::Utf8Read read = platform::readUtf8File(file);
    if (!read.text) {
        answer(read.failure == platform::Utf8Failure::NotUtf8    ? 'N'
               : read.failure == platform::Utf8Failure::TooLarge ? 'L'
                                                                 : 'F');
        return 0;
    }
    if (!read.text->isWhole()) {
        answer('F');
        return 0;
    }
    const QByteArray text = read.text->bytes();
    const bool owned = selection->take(text);
    answer(owned ? 'C' : 'X');
    if (owned)
        selection->serve();
    // Gone at once: the text, perhaps gigabytes, is the system's to take back, not freed piece by
    // piece (or searched for leaks) while the next keeper already serves.
    ::_exit(0);
}

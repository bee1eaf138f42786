// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/TarvoloApp.h"
#include "platform/StandardDescriptors.h"
#include "window/MergeCommand.h"

#include <QApplication>

#include <cstdio>

#include <unistd.h>

namespace {

// How long the exit waits for a merge it stopped to remove its file.
constexpr double kStopMergeSeconds = 1.0;

} // namespace

int main(int argc, char* argv[])
{
    platform::openClosedStandardDescriptors();

    // The command line is read as it was given, before the toolkit sees it: Qt takes names such as
    // "-reverse" or "-style=x" as options of its own, even after "--", and aborts on "-platform"
    // without a plugin of that name. The toolkit is handed the program's name alone; it is set up
    // through its environment variables instead. The arguments are bytes: a file name need not be
    // UTF-8.
    QList<QByteArray> arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    const app::TarvoloApp::CommandLine commandLine = app::TarvoloApp::parseCommandLine(arguments);
    if (commandLine.exitStatus) {
        const QByteArray text = commandLine.output.toLocal8Bit();
        std::FILE* stream = *commandLine.exitStatus == 0 ? stdout : stderr;
        std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stream);
        return *commandLine.exitStatus;
    }

    int toolkitArgc = 1;
    char* toolkitArgv[] = {argv[0], nullptr};
    QApplication application(toolkitArgc, toolkitArgv);
    app::TarvoloApp::describeApplication();

    app::TarvoloApp tarvolo;
    tarvolo.openWindow(platform::DropItem::fromPaths(commandLine.files, platform::DropItem::currentFolder()));
    const int status = QApplication::exec();
    // A merge stuck inside a read of a stalled file system is not waited for: its thread would
    // wake into a program being torn down. Ending at once leaves no more than a hidden file, which
    // the next merge into that folder removes.
    if (!window::stopAllMerges(kStopMergeSeconds)) {
        std::fflush(nullptr);
        ::_exit(status);
    }
    return status;
}

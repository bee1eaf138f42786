// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/DropItem.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace window {
class ContentView;
}

namespace app {

// The application: it opens the one window at start, and a further window, each with its own fresh
// state, for the desktop's new-window shortcut. Nothing is read at start but the files named on the
// command line, and nothing is kept at exit.
class TarvoloApp final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TarvoloApp)

public:
    // What the command line asks for: the files to list, or an answer to print and an exit status.
    struct CommandLine {
        QList<QByteArray> files;
        std::optional<int> exitStatus; // set when the program is to print and exit at once
        QString output;                // for standard output (status 0) or standard error
    };

    TarvoloApp() = default;

    // Opens a window showing a new ContentView, with the files taken in as a drop of them. The
    // window closes itself away when the user closes it. Ctrl+N opens another, Ctrl+W closes this
    // one and Ctrl+Q quits.
    window::ContentView* openWindow(const QList<platform::DropItem>& files = {});

    // Reads the arguments as given, before the toolkit sees any: FILE..., "--" before files whose
    // names start with "-", -h/--help and -v/--version. Every other option is refused.
    static CommandLine parseCommandLine(const QList<QByteArray>& arguments);

    // Names the program to the desktop: the application name and the desktop entry it belongs to.
    static void describeApplication();

    // Closes every window and ends the event loop.
    static void quit();
};

} // namespace app

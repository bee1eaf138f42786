#pragma once

#include <QObject>

namespace window {
class ContentView;
}

namespace app {

// The application: it opens the one window at start, and a further window, each with its own fresh
// state, for the desktop's new-window shortcut. Nothing is read at start and nothing is kept at exit.
class TarvoloApp final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TarvoloApp)

public:
    TarvoloApp() = default;

    // Opens a window showing a new ContentView. The window closes itself away when the user closes it.
    window::ContentView* openWindow();

    // Names the program to the desktop: the application name and the desktop entry it belongs to.
    static void describeApplication();
};

} // namespace app

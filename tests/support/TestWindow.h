// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "support/FakeDesktop.h"
#include "window/ContentView.h"

#include <QList>
#include <QTest>
#include <QUrl>

namespace support {

// The window over a FakeDesktop, listing files from the start: a test sets what else it needs in
// view.state() and then shows it. Header only, for the tests that link the window.
struct TestWindow {
    FakeDesktop desktop;
    window::ContentView view{desktop};

    explicit TestWindow(const QList<QUrl>& files = {})
    {
        if (!files.isEmpty())
            view.state().setDroppedFiles(files);
    }

    // Shows the window and waits until it is on screen; false if it never is.
    [[nodiscard]] bool show()
    {
        view.show();
        return QTest::qWaitForWindowExposed(&view);
    }

    // Shows the window as the active one, which takes the keys typed; false if it never is.
    [[nodiscard]] bool showActive()
    {
        view.show();
        view.activateWindow();
        return QTest::qWaitForWindowActive(&view);
    }

    // The window's part of this name; there is always one, so a missing part ends the test.
    template <typename T> T* part(const char* name)
    {
        T* widget = view.findChild<T*>(QString::fromLatin1(name));
        if (!widget)
            qFatal("no %s in the window", name);
        return widget;
    }
};

} // namespace support

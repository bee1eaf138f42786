#pragma once

#include "window/WindowState.h"

#include <QWidget>

// The content of the one window: it owns the window state and lays the window out from it.
class ContentView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    explicit ContentView(QWidget* parent = nullptr);

    WindowState& state() { return m_state; }

private:
    WindowState m_state;
};

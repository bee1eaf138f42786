#pragma once

#include <QListView>

class WindowState;

// The list of dropped files, in merge order. It presents the window state's droppedFiles and keeps
// nothing of its own.
class FileList final : public QListView {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileList)

public:
    explicit FileList(WindowState& state, QWidget* parent = nullptr);

private:
    void render();

    WindowState& m_state;
};

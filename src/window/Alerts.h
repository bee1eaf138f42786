// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

class QAbstractButton;
class QWidget;

namespace state {
class WindowState;
}

namespace window {

class AlertSheet;

// The window's two alerts, each on screen exactly while its flag is true: "✅ Merge Complete" while
// showInfoToast is, "Error" while showAlert is. Each is a sheet over the window's content (AlertSheet),
// and never blocks the event loop. Any button dismisses its alert and clears only its flag; "Open
// Folder" also opens the save folder. Should both flags be up at once, the merge-complete alert shows
// first and the error alert after it.
class Alerts final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(Alerts)

public:
    Alerts(state::WindowState& state, QWidget& window, std::function<void()> openSaveFolder);
    ~Alerts() override;

    // Presents, updates or takes down the alerts to match the state.
    void render();

    // The alert on screen, if any.
    AlertSheet* presented() const;

private:
    enum class Kind { MergeComplete, Error };

    void present(Kind kind);
    void update();
    void dismissed(Kind kind, QAbstractButton* clicked);

    state::WindowState& m_state;
    QWidget& m_window;
    std::function<void()> m_openSaveFolder;
    QPointer<AlertSheet> m_box;
    QAbstractButton* m_openFolderButton = nullptr;
    Kind m_kind = Kind::MergeComplete;
};

} // namespace window

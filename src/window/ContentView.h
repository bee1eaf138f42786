// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Desktop.h"
#include "state/WindowState.h"

#include <QWidget>

class QLabel;
class QShortcut;

namespace intake {
class FileList;
}

namespace window {

class Alerts;
class ButtonRow;
class NoticeArea;
class RoundedDropZone;

// The content of one window, of a fixed size. It owns the window state and, after every change of
// it, brings its children up to date from the current values; the children keep no state of their own.
//
// Top to bottom, in a column with fixed spacing between its children and the standard padding around it, on
// the window's dark background: a flexible space, the title, the drop zone, the file list and the button row
// (only while files are listed) and the notice area. ColumnLayout shares the height out: the notice area
// first, then the list region, the space last; with files listed the notice keeps its two lines and its
// button in view, and the list gives up the few rows the window lacks.
//
// Tab and Shift+Tab go through the list, "Merge to Text File", "Clear All" and "Change Save Folder";
// a new window has none of them focused, so nothing is ringed until the keyboard is used. Screen
// readers see it as the frame "Tarvolo".
class ContentView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ContentView)

public:
    static constexpr QSize kContentSize{500, 700};
    static constexpr int kColumnSpacing = 20;
    static constexpr int kListRegionMaximumHeight = 400;
    // How far the list gives way when the window cannot hold it whole: about three rows.
    static constexpr int kListLeastHeight = 108;

    // The desktop services are the system's unless a test hands in its own; they must outlive the view.
    explicit ContentView(platform::Desktop& desktop = platform::Desktop::system(), QWidget* parent = nullptr);
    ~ContentView() override;

    state::WindowState& state() { return m_state; }
    const state::WindowState& state() const { return m_state; }

    // The actions of the window's buttons.
    void mergeFiles();
    void clearAll();
    void pickSaveFolder();

    // Files added without dragging, taken exactly as a drop of them (intake::handleDrop): Ctrl+O
    // chooses them in the desktop's file dialog, Ctrl+V pastes the files a file manager copied.
    void addFiles();
    void pasteFiles();
    // The same for files given from outside, such as the command line's.
    void takeFiles(const QList<platform::DropItem>& files);

    // What a successful merge does with its result.
    void copyMergedToClipboard();
    void openSaveFolder();

    Alerts& alerts() { return *m_alerts; }

protected:
    void paintEvent(QPaintEvent* event) override;
    // A merge still running stops; it shows nothing.
    void closeEvent(QCloseEvent* event) override;

private:
    void render();

    state::WindowState m_state;
    platform::Desktop& m_desktop;

    QLabel* m_title = nullptr;
    RoundedDropZone* m_dropZone = nullptr;
    QWidget* m_listRegion = nullptr;
    intake::FileList* m_fileList = nullptr;
    ButtonRow* m_buttonRow = nullptr;
    NoticeArea* m_notice = nullptr;
    Alerts* m_alerts = nullptr;
    QShortcut* m_openShortcut = nullptr;
    QShortcut* m_pasteShortcut = nullptr;
};

} // namespace window

// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Alerts.h"

#include "state/WindowState.h"

#include "window/AlertSheet.h"
#include "window/PillButton.h"

namespace window {

Alerts::Alerts(state::WindowState& state, QWidget& window, std::function<void()> openSaveFolder)
    : QObject(&window)
    , m_state(state)
    , m_window(window)
    , m_openSaveFolder(std::move(openSaveFolder))
{
}

Alerts::~Alerts()
{
    // Taken down with the window, without touching the flags.
    if (m_box) {
        m_box->disconnect(this);
        delete m_box->parentWidget();
    }
}

AlertSheet* Alerts::presented() const
{
    return m_box;
}

void Alerts::render()
{
    if (m_box) {
        const bool stillWanted =
            m_kind == Kind::MergeComplete ? m_state.showInfoToast() : m_state.showAlert();
        if (stillWanted) {
            update();
            return;
        }
        // The flag was cleared by someone else: the alert goes, with no button's action.
        AlertSheet* box = m_box;
        m_box.clear();
        box->disconnect(this);
        box->takeDown();
    }
    if (m_state.showInfoToast())
        present(Kind::MergeComplete);
    else if (m_state.showAlert())
        present(Kind::Error);
}

void Alerts::present(Kind kind)
{
    m_kind = kind;
    m_openFolderButton = nullptr;
    AlertSheet* box = nullptr;
    if (kind == Kind::MergeComplete) {
        box = new AlertSheet(QStringLiteral("✅ Merge Complete"), m_window);
        box->setObjectName(QStringLiteral("mergeCompleteAlert"));
        // Read by screen readers without the mark, which they would name as a symbol first.
        box->setAccessibleName(QStringLiteral("Merge Complete"));
        m_openFolderButton = box->addButton(QStringLiteral("Open Folder"), AlertSheet::Role::Action, true);
        box->addButton(QStringLiteral("OK"), AlertSheet::Role::Cancel);
    } else {
        box = new AlertSheet(QStringLiteral("Error"), m_window);
        box->setObjectName(QStringLiteral("errorAlert"));
        box->addButton(QStringLiteral("OK"), AlertSheet::Role::Cancel, true);
    }
    m_box = box;
    update();
    connect(box, &AlertSheet::buttonClicked, this,
            [this, kind](QAbstractButton* clicked) { dismissed(kind, clicked); });
    box->open();
}

void Alerts::update()
{
    // The message is worked out from the current state each time.
    m_box->setText(m_kind == Kind::MergeComplete ? m_state.mergeCompleteMessage() : m_state.alertMessage());
}

void Alerts::dismissed(Kind kind, QAbstractButton* clicked)
{
    if (!m_box || kind != m_kind)
        return;
    const bool openFolder = clicked && clicked == m_openFolderButton;
    AlertSheet* box = m_box;
    m_box.clear();
    box->disconnect(this);
    box->takeDown();

    if (openFolder)
        m_openSaveFolder();
    // Clearing the flag renders the window again, which may bring up the other alert.
    if (kind == Kind::MergeComplete)
        m_state.setShowInfoToast(false);
    else
        m_state.setShowAlert(false);
}

} // namespace window

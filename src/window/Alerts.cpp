// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/Alerts.h"

#include "state/WindowState.h"

#include <QMessageBox>
#include <QPushButton>

namespace window {

namespace {

QString mergeCompleteMessage(const state::WindowState& state)
{
    return QStringLiteral("The merged file has been created in ") + state.saveFolderName() +
           QStringLiteral(" and copied to the clipboard!");
}

} // namespace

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
        delete m_box.data();
    }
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
        QMessageBox* box = m_box;
        m_box.clear();
        box->disconnect(this);
        box->close();
        box->deleteLater();
    }
    if (m_state.showInfoToast())
        present(Kind::MergeComplete);
    else if (m_state.showAlert())
        present(Kind::Error);
}

void Alerts::present(Kind kind)
{
    m_kind = kind;
    auto* box = new QMessageBox(&m_window);
    box->setWindowModality(Qt::WindowModal);
    box->setTextFormat(Qt::PlainText); // messages carry file names: shown as written, never as markup
    m_openFolderButton = nullptr;
    if (kind == Kind::MergeComplete) {
        box->setObjectName(QStringLiteral("mergeCompleteAlert"));
        box->setWindowTitle(QStringLiteral("✅ Merge Complete"));
        // Read by screen readers without the mark, which they would name as a symbol first.
        box->setAccessibleName(QStringLiteral("Merge Complete"));
        box->setIcon(QMessageBox::NoIcon);
        m_openFolderButton = box->addButton(QStringLiteral("Open Folder"), QMessageBox::AcceptRole);
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        box->setDefaultButton(static_cast<QPushButton*>(m_openFolderButton));
        box->setEscapeButton(ok);
    } else {
        box->setObjectName(QStringLiteral("errorAlert"));
        box->setWindowTitle(QStringLiteral("Error"));
        box->setIcon(QMessageBox::Warning);
        QPushButton* ok = box->addButton(QStringLiteral("OK"), QMessageBox::RejectRole);
        box->setDefaultButton(ok);
        box->setEscapeButton(ok);
    }
    m_box = box;
    update();
    connect(box, &QMessageBox::buttonClicked, this,
            [this, kind](QAbstractButton* clicked) { dismissed(kind, clicked); });
    // Closed by the window manager or the Escape key: dismissed like its cancel button.
    connect(box, &QMessageBox::finished, this, [this, kind] { dismissed(kind, nullptr); });
    box->open();
}

void Alerts::update()
{
    // The message is worked out from the current state each time.
    m_box->setText(m_kind == Kind::MergeComplete ? mergeCompleteMessage(m_state) : m_state.alertMessage());
}

void Alerts::dismissed(Kind kind, QAbstractButton* clicked)
{
    if (!m_box || kind != m_kind)
        return;
    const bool openFolder = clicked && clicked == m_openFolderButton;
    QMessageBox* box = m_box;
    m_box.clear();
    box->disconnect(this);
    box->deleteLater();

    if (openFolder)
        m_openSaveFolder();
    // Clearing the flag renders the window again, which may bring up the other alert.
    if (kind == Kind::MergeComplete)
        m_state.setShowInfoToast(false);
    else
        m_state.setShowAlert(false);
}

} // namespace window

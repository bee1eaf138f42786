// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/WindowState.h"

#include "platform/Location.h"

namespace state {

WindowState::WindowState(const QSet<QString>& blockedExtensions, QObject* parent)
    : QObject(parent)
    , m_blockedExtensions(blockedExtensions)
{
}

void WindowState::setDroppedFiles(QList<QUrl> files)
{
    m_droppedFiles = std::move(files);
    Q_EMIT changed(Field::DroppedFiles);
}

void WindowState::appendDroppedFile(const QUrl& file)
{
    m_droppedFiles.append(file);
    Q_EMIT appended(m_droppedFiles.size() - 1, 1);
    Q_EMIT changed(Field::DroppedFiles);
}

void WindowState::setMergeComplete(bool value)
{
    m_mergeComplete = value;
    Q_EMIT changed(Field::MergeComplete);
}

void WindowState::setIsTargeted(bool value)
{
    m_isTargeted = value;
    Q_EMIT changed(Field::IsTargeted);
}

void WindowState::setShowAlert(bool value)
{
    m_showAlert = value;
    Q_EMIT changed(Field::ShowAlert);
}

void WindowState::setAlertMessage(QString message)
{
    m_alertMessage = std::move(message);
    Q_EMIT changed(Field::AlertMessage);
}

void WindowState::setSaveFolder(std::optional<QUrl> folder)
{
    m_saveFolder = std::move(folder);
    Q_EMIT changed(Field::SaveFolder);
}

void WindowState::setShowInfoToast(bool value)
{
    m_showInfoToast = value;
    Q_EMIT changed(Field::ShowInfoToast);
}

QString WindowState::saveFolderName() const
{
    if (!m_saveFolder)
        return QStringLiteral("Downloads");
    return platform::lastPathComponent(*m_saveFolder);
}

} // namespace state

// SPDX-License-Identifier: GPL-3.0-or-later
#include "state/WindowState.h"

#include "platform/Location.h"

#include <algorithm>
#include <vector>

namespace state {

namespace {

// For example, with files A B C D E, offsets {3, 0} and destination 2, the unmoved entries below 2
// give B, the moved ones in list order give A D, and the rest give C E, making B A D C E.
// destination must already lie in 0...size.
QList<QUrl> movedFiles(const QList<QUrl>& files, const QList<int>& offsets, qsizetype destination)
{
    const qsizetype count = files.size();
    // Duplicate offsets set the same flag, so each moved entry appears once in the result.
    std::vector<bool> moving(static_cast<size_t>(count), false);
    for (int offset : offsets) {
        if (offset >= 0 && offset < count)
            moving[static_cast<size_t>(offset)] = true;
    }

    QList<QUrl> result;
    result.reserve(count);
    for (qsizetype i = 0; i < destination; ++i) {
        if (!moving[static_cast<size_t>(i)])
            result.append(files.at(i));
    }
    for (qsizetype i = 0; i < count; ++i) {
        if (moving[static_cast<size_t>(i)])
            result.append(files.at(i));
    }
    for (qsizetype i = destination; i < count; ++i) {
        if (!moving[static_cast<size_t>(i)])
            result.append(files.at(i));
    }
    return result;
}

} // namespace

WindowState::WindowState(const QSet<QString>& blockedExtensions, QObject* parent)
    : QObject(parent)
    , m_blockedExtensions(blockedExtensions)
{
}

void WindowState::setDroppedFiles(QList<QUrl> files)
{
    // While a merge runs the write is dropped and no signal is emitted, so the list the merge read
    // stays as it was.
    if (m_merging)
        return;
    m_droppedFiles = std::move(files);
    Q_EMIT replaced();
    Q_EMIT changed(Field::DroppedFiles);
}

void WindowState::appendDroppedFile(const QUrl& file)
{
    if (m_merging)
        return;
    m_droppedFiles.append(file);
    // After the append the new entry is the last, so its index is size - 1.
    Q_EMIT appended(m_droppedFiles.size() - 1, 1);
    Q_EMIT changed(Field::DroppedFiles);
}

void WindowState::removeDroppedFilesAt(qsizetype position, qsizetype count)
{
    // An out-of-range request emits nothing; for example, on a list of 3, position 2 with count 2
    // ends at 4 > 3 and is refused.
    if (m_merging || position < 0 || count <= 0 || position + count > m_droppedFiles.size())
        return;
    m_droppedFiles.remove(position, count);
    Q_EMIT removedAt(position, count);
    Q_EMIT changed(Field::DroppedFiles);
}

void WindowState::moveDroppedFiles(const QList<int>& offsets, int destination)
{
    if (m_merging)
        return;
    // For example, destination 9 on a list of 5 becomes 5, which puts the moved entries at the
    // end. moved() receives this clamped value but the offsets as given, out-of-range ones
    // included.
    const int clamped = static_cast<int>(std::clamp<qsizetype>(destination, 0, m_droppedFiles.size()));
    m_droppedFiles = movedFiles(m_droppedFiles, offsets, clamped);
    Q_EMIT moved(offsets, clamped);
    Q_EMIT changed(Field::DroppedFiles);
}

void WindowState::setMergeComplete(bool value)
{
    // Unlike the list and the save folder, this flag and the other alert and toast fields stay
    // writable during a merge.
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
    // Also held during a merge, so that the folder the merge writes to matches what
    // saveFolderName() reports.
    if (m_merging)
        return;
    m_saveFolder = std::move(folder);
    Q_EMIT changed(Field::SaveFolder);
}

void WindowState::setShowInfoToast(bool value)
{
    m_showInfoToast = value;
    Q_EMIT changed(Field::ShowInfoToast);
}

void WindowState::setMerging(bool value)
{
    m_merging = value;
    Q_EMIT changed(Field::Merging);
}

void WindowState::setClipboardCopy(ClipboardCopy outcome)
{
    m_clipboardCopy = outcome;
    Q_EMIT changed(Field::ClipboardCopy);
}

QString WindowState::saveFolderName() const
{
    if (!m_saveFolder)
        return QStringLiteral("Downloads");
    return platform::lastPathComponent(*m_saveFolder);
}

QString WindowState::mergeCompleteMessage() const
{
    const QString created = QStringLiteral("The merged file has been created in ") + saveFolderName();
    switch (m_clipboardCopy) {
    case ClipboardCopy::Copied:
        return created + QStringLiteral(" and copied to the clipboard!");
    case ClipboardCopy::NotUtf8:
        return created + QStringLiteral(". It was not copied to the clipboard: it is not UTF-8 text.");
    case ClipboardCopy::TooLarge:
        return created +
               QStringLiteral(
                   ". It was not copied to the clipboard: it is too large for the memory available.");
    case ClipboardCopy::Failed:
        // Failed falls through to the shared message after the switch, so any value not handled
        // above also gets the failure text.
        break;
    }
    return created + QStringLiteral(". It was not copied to the clipboard: the copy failed.");
}

} // namespace state

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QUrl>

#include <optional>

namespace state {

// The state of one window. Every write goes through a setter and signals the change, so the
// window can bring itself up to date from the current values.
class WindowState final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowState)

public:
    enum class Field {
        DroppedFiles,
        MergeComplete,
        IsTargeted,
        ShowAlert,
        AlertMessage,
        SaveFolder,
        ShowInfoToast,
        Merging,
        ClipboardCopy,
    };
    Q_ENUM(Field)

    // What became of the last merge's text on its way to the clipboard.
    enum class ClipboardCopy {
        Copied,
        NotUtf8,  // the merged file is not valid UTF-8 text
        TooLarge, // it would not fit the memory the program has left
        Failed,   // it could not be read again, or the clipboard would not take it
    };

    // The refused extensions are the intake's table, handed in by whoever builds the window, so
    // that the state depends on nothing above it.
    explicit WindowState(const QSet<QString>& blockedExtensions, QObject* parent = nullptr);

    const QList<QUrl>& droppedFiles() const { return m_droppedFiles; }
    bool mergeComplete() const { return m_mergeComplete; }
    bool isTargeted() const { return m_isTargeted; }
    bool showAlert() const { return m_showAlert; }
    const QString& alertMessage() const { return m_alertMessage; }
    const std::optional<QUrl>& saveFolder() const { return m_saveFolder; }
    bool showInfoToast() const { return m_showInfoToast; }
    // True while the window's merge runs: the list and the save folder it read at the click are
    // held, and every write of them is ignored until it ends.
    bool merging() const { return m_merging; }
    ClipboardCopy clipboardCopy() const { return m_clipboardCopy; }
    const QSet<QString>& blockedExtensions() const { return m_blockedExtensions; }

    // The four writes of droppedFiles, each one state change announced by its own signal just
    // before changed(), so that a view of the list can follow it row by row.
    //
    // Replaces the whole list: replaced().
    void setDroppedFiles(QList<QUrl> files);
    // Appends one entry in place: a large drop, taken one file at a time, then does not copy the
    // whole list for every file. appended().
    void appendDroppedFile(const QUrl& file);
    // Removes count entries starting at position: removedAt(). Writes nothing when they are not
    // all in the list.
    void removeDroppedFilesAt(qsizetype position, qsizetype count);
    // Rebuilds the list as three runs, each in its current order: the entries below destination
    // that are not moved, the moved entries (offsets into the list as it stands), then the remaining
    // entries at destination and above. Offsets outside the list are ignored; destination is
    // clamped to 0...size. moved(), with the offsets as given and the clamped destination.
    void moveDroppedFiles(const QList<int>& offsets, int destination);
    void setMergeComplete(bool value);
    void setIsTargeted(bool value);
    void setShowAlert(bool value);
    void setAlertMessage(QString message);
    void setSaveFolder(std::optional<QUrl> folder);
    void setShowInfoToast(bool value);
    void setMerging(bool value);
    void setClipboardCopy(ClipboardCopy outcome);

    // The save folder's last path component, or "Downloads" while none is chosen.
    QString saveFolderName() const;

    // The merge-complete alert's message: where the merged file is, and whether its text is on the
    // clipboard, or why not.
    QString mergeCompleteMessage() const;

Q_SIGNALS:
    // Emitted after every write, whether or not the value differs.
    void changed(WindowState::Field field);
    // The kind of each write of droppedFiles, emitted after the write and before its changed().
    // count entries were appended at the end, starting at offset first.
    void appended(qsizetype first, qsizetype count);
    // count entries that stood at position were taken out.
    void removedAt(qsizetype position, qsizetype count);
    // The entries at offsets were moved to destination, both relative to the list before the move.
    void moved(const QList<int>& offsets, int destination);
    // The whole list was written anew.
    void replaced();

private:
    QList<QUrl> m_droppedFiles;
    bool m_mergeComplete = false;
    bool m_isTargeted = false;
    bool m_showAlert = false;
    QString m_alertMessage;
    std::optional<QUrl> m_saveFolder;
    bool m_showInfoToast = false;
    bool m_merging = false;
    ClipboardCopy m_clipboardCopy = ClipboardCopy::Copied;
    const QSet<QString>& m_blockedExtensions;
};

} // namespace state

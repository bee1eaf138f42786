// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "merge/MergeInputs.h"
#include "platform/FileHandle.h"
#include "platform/RemovedOnSignal.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace merge {

// The merged file while a merge writes it: a new file in the save folder, which takes the merged
// file's name only when the merge ends. Until then the name is left alone, so two merges that reach
// one name each leave a whole file there, never a mixture, and a file linked to the name from
// elsewhere is never written: the name is given to the new file instead.
//
// Where the file system can, the new file has no name at all until it is whole, so a merge ended
// by anything leaves nothing. Elsewhere it is a hidden file (".tarvolo-<random>.tmp"), locked for
// as long as its merge runs: SIGINT, SIGTERM and SIGHUP remove it, and the next merge into the
// folder removes those of ours that no merge holds, left by a merge that was killed.
class MergedFile final {
public:
    // Why the file could not be saved under its name.
    struct SaveFailure {
        // Something a merge may not replace took the name meanwhile.
        bool nameTaken = false;
        platform::FileError error;
    };

    // Nothing when the save folder takes no new file, or when the name holds what a merge never
    // replaces: one of the inputs (by its path or as the same file under another name), a symbolic
    // link, or anything but a regular file.
    static std::optional<MergedFile> create(const QByteArray& folder, const QByteArray& name,
                                            const MergeInputs& inputs);

    MergedFile(MergedFile&& other) noexcept;
    MergedFile& operator=(MergedFile&&) = delete;
    // The hidden file never outlives its merge.
    ~MergedFile();

    platform::FileHandle& handle() { return m_handle; }

    // Forces the bytes to storage, closes the file and gives it its name; the file system's verdict
    // on each counts. After a failure, keepPartial() or discard() still decide what stays.
    std::optional<SaveFailure> save();

    // After a failed merge: the file, as far as it was written, takes the name all the same where
    // the name may be replaced; otherwise it goes.
    void keepPartial();

    // The hidden file goes; the name is left as it was.
    void discard();

private:
    MergedFile(QByteArray folder, QByteArray target, QByteArray hidden, MergeInputs inputs,
               platform::FileHandle handle);

    bool mayReplaceTarget() const;
    // Closes the written handle once, keeping its lock on a duplicate until the file has its name
    // or is gone.
    std::optional<platform::FileError> closeKeepingLock();
    // Gives a file that has no name yet a hidden one, to be renamed from.
    std::optional<platform::FileError> nameHidden();
    void setHidden(QByteArray hidden);

    QByteArray m_folder;
    QByteArray m_target;
    QByteArray m_hidden; // empty while the file has no name, and once it has its own or is gone
    bool m_unnamed = false;
    bool m_closed = false;
    MergeInputs m_inputs;
    platform::FileHandle m_handle;
    platform::FileHandle m_lock;
    std::optional<platform::RemovedOnSignal> m_removedOnSignal;
};

} // namespace merge

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/FileHandle.h"

#include <QByteArray>
#include <QList>
#include <QUrl>

#include <optional>

namespace merge {

// The merged file while a merge writes it: a new hidden file in the save folder, which takes the
// merged file's name only when the merge ends. Until then the name is left alone, so two merges
// that reach one name each leave a whole file there, never a mixture, and a file linked to the
// name from elsewhere is never written: the name is given to the new file instead.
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
                                            const QList<QUrl>& inputs);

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
    MergedFile(QByteArray folder, QByteArray target, QByteArray hidden, QList<QUrl> inputs,
               platform::FileHandle handle);

    bool mayReplaceTarget() const;

    QByteArray m_folder;
    QByteArray m_target;
    QByteArray m_hidden; // empty once the hidden file has its name or is gone
    QList<QUrl> m_inputs;
    platform::FileHandle m_handle;
};

} // namespace merge

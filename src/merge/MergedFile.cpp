// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergedFile.h"

#include "platform/Location.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <cerrno>

namespace merge {

using platform::FileEntry;
using platform::FileHandle;
using platform::FileIdentity;

namespace {

// Tries before giving up on finding a free hidden name; another file there by chance is rare.
constexpr int kHiddenNameTries = 16;

QByteArray hiddenName()
{
    return ".tarvolo-" + QByteArray::number(QRandomGenerator::system()->generate64(), 16) + ".tmp";
}

// Whether the merge may put its file at the name: nothing is there, or a regular file that is none
// of the inputs. An input is compared by its path, and by the file its path leads to now.
bool mayReplace(const QByteArray& target, const QList<QUrl>& inputs)
{
    const platform::FileResult<std::optional<FileEntry>> entry = FileEntry::at(target);
    if (!entry)
        return false;
    const QString cleanTarget = QDir::cleanPath(QFile::decodeName(target));
    for (const QUrl& input : inputs) {
        if (QDir::cleanPath(platform::path(input)) == cleanTarget)
            return false;
    }
    if (!entry.value->has_value())
        return true;
    const FileEntry& there = **entry.value;
    if (there.kind != FileEntry::Kind::Regular)
        return false;
    for (const QUrl& input : inputs) {
        if (FileIdentity::of(QFile::encodeName(platform::path(input))) == there.identity)
            return false;
    }
    return true;
}

} // namespace

std::optional<MergedFile> MergedFile::create(const QByteArray& folder, const QByteArray& name,
                                             const QList<QUrl>& inputs)
{
    const QByteArray target = platform::joinedPath(folder, name);
    if (!mayReplace(target, inputs))
        return std::nullopt;
    for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
        const QByteArray hidden = platform::joinedPath(folder, hiddenName());
        platform::FileResult<FileHandle> created = FileHandle::forWritingNew(hidden);
        if (created)
            return MergedFile(folder, target, hidden, inputs, std::move(*created.value));
        if (created.error.code != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

MergedFile::MergedFile(QByteArray folder, QByteArray target, QByteArray hidden, QList<QUrl> inputs,
                       FileHandle handle)
    : m_folder(std::move(folder))
    , m_target(std::move(target))
    , m_hidden(std::move(hidden))
    , m_inputs(std::move(inputs))
    , m_handle(std::move(handle))
{
}

MergedFile::MergedFile(MergedFile&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_target(std::move(other.m_target))
    , m_hidden(std::exchange(other.m_hidden, QByteArray()))
    , m_inputs(std::move(other.m_inputs))
    , m_handle(std::move(other.m_handle))
{
}

MergedFile::~MergedFile()
{
    discard();
}

bool MergedFile::mayReplaceTarget() const
{
    return mayReplace(m_target, m_inputs);
}

std::optional<MergedFile::SaveFailure> MergedFile::save()
{
    if (std::optional<platform::FileError> failure = m_handle.synchronize())
        return SaveFailure{false, *failure};
    // File systems that write back late (NFS, FUSE) tell of a lost write only here.
    if (std::optional<platform::FileError> failure = m_handle.close())
        return SaveFailure{false, *failure};
    // What took the name while the merge ran is checked again, just before it is replaced.
    if (!mayReplaceTarget())
        return SaveFailure{true, {}};
    if (std::optional<platform::FileError> failure = platform::renameReplacing(m_hidden, m_target))
        return SaveFailure{false, *failure};
    m_hidden.clear();
    if (std::optional<platform::FileError> failure = platform::synchronizeFolder(m_folder))
        return SaveFailure{false, *failure};
    return std::nullopt;
}

void MergedFile::keepPartial()
{
    if (m_hidden.isEmpty())
        return;
    m_handle.close();
    if (mayReplaceTarget() && !platform::renameReplacing(m_hidden, m_target))
        m_hidden.clear();
    else
        discard();
}

void MergedFile::discard()
{
    m_handle.close();
    if (!m_hidden.isEmpty())
        platform::removeName(std::exchange(m_hidden, QByteArray()));
}

} // namespace merge

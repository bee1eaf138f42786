// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergedFile.h"

#include "platform/Location.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>

namespace merge {

using platform::FileEntry;
using platform::FileHandle;
using platform::FileIdentity;

namespace {

// Tries before giving up on finding a free hidden name; another file there by chance is rare.
constexpr int kHiddenNameTries = 16;

// A merge this large has its bytes flushed to the disk as it goes (FileHandle::synchronizeAlongside()):
// the final flush then waits for the last of them only. Smaller ones take no thread for it. Where
// the disk is slow to flush, flushes asked for meanwhile are made as one.
constexpr off_t kSynchronizeAlongside = off_t{8} << 20;

constexpr QByteArrayView kHiddenPrefix(".tarvolo-");
constexpr QByteArrayView kHiddenSuffix(".tmp");

QByteArray hiddenName()
{
    return kHiddenPrefix.toByteArray() + QByteArray::number(QRandomGenerator::system()->generate64(), 16) +
           kHiddenSuffix.toByteArray();
}

// A name hiddenName() can make, and no other.
bool isHiddenName(QByteArrayView name)
{
    if (!name.startsWith(kHiddenPrefix) || !name.endsWith(kHiddenSuffix))
        return false;
    const QByteArrayView digits =
        name.sliced(kHiddenPrefix.size(), name.size() - kHiddenPrefix.size() - kHiddenSuffix.size());
    return !digits.isEmpty() && digits.size() <= 16 && std::all_of(digits.begin(), digits.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
    });
}

// Hidden files that a killed merge left behind: a running merge holds its file's lock.
void removeLeftHiddenFiles(const QByteArray& folder)
{
    for (const QByteArray& name : platform::namesIn(folder)) {
        if (isHiddenName(name))
            platform::removeIfUnlocked(platform::joinedPath(folder, name));
    }
}

// Whether the name is one of the inputs' paths, compared as paths: that holds whatever is there.
bool namesAnInput(const QByteArray& target, const MergeInputs& inputs)
{
    const QString cleanTarget = QDir::cleanPath(QFile::decodeName(target));
    // Cleaning a path only drops components, so a plain path that lacks the name's bytes cannot
    // be the target's; one shorter than the name, as most are, lacks them without a search.
    const QByteArray name = QFile::encodeName(cleanTarget.mid(cleanTarget.lastIndexOf(u'/') + 1));
    for (qsizetype index = 0; index < inputs.size(); ++index) {
        const std::optional<QByteArrayView> plain = inputs.plainPath(index);
        if (plain && (plain->size() < name.size() || !plain->contains(name)))
            continue;
        const QString path = plain ? QString::fromLatin1(*plain) : platform::path(inputs.location(index));
        if (QDir::cleanPath(path) == cleanTarget)
            return true;
    }
    return false;
}

// Whether the merge may put its file at a name that is none of the inputs' paths: nothing is there,
// or a regular file that is none of the inputs, by the file each path leads to now.
bool mayReplace(const QByteArray& target, const MergeInputs& inputs)
{
    const platform::FileResult<std::optional<FileEntry>> entry = FileEntry::at(target);
    if (!entry)
        return false;
    if (!entry.value->has_value())
        return true;
    const FileEntry& there = **entry.value;
    if (there.kind != FileEntry::Kind::Regular)
        return false;
    for (qsizetype index = 0; index < inputs.size(); ++index) {
        const std::optional<QByteArrayView> plain = inputs.plainPath(index);
        // A plain path is followed by a NUL, so its bytes can be handed to the system as they are.
        const QByteArray path = plain ? QByteArray::fromRawData(plain->data(), plain->size())
                                      : QFile::encodeName(platform::path(inputs.location(index)));
        if (FileIdentity::of(path) == there.identity)
            return false;
    }
    return true;
}

} // namespace

std::optional<MergedFile> MergedFile::create(const QByteArray& folder, const QByteArray& name,
                                             const MergeInputs& inputs)
{
    const QByteArray target = platform::joinedPath(folder, name);
    if (namesAnInput(target, inputs) || !mayReplace(target, inputs))
        return std::nullopt;
    removeLeftHiddenFiles(folder);
    if (platform::FileResult<FileHandle> unnamed = FileHandle::forWritingUnnamed(folder)) {
        // Locked like a hidden file, for the moment it has a hidden name.
        unnamed.value->lockExclusively();
        MergedFile file(folder, target, {}, inputs, std::move(*unnamed.value));
        file.m_unnamed = true;
        return file;
    }
    for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
        const QByteArray hidden = platform::joinedPath(folder, hiddenName());
        platform::FileResult<FileHandle> created = FileHandle::forWritingNew(hidden);
        if (created) {
            // Without locks on this file system no later merge can tell it is held, and none
            // removes it; that is left to SIGINT, SIGTERM and SIGHUP.
            created.value->lockExclusively();
            return MergedFile(folder, target, hidden, inputs, std::move(*created.value));
        }
        if (created.error.code != EEXIST)
            return std::nullopt;
    }
    return std::nullopt;
}

MergedFile::MergedFile(QByteArray folder, QByteArray target, QByteArray hidden, MergeInputs inputs,
                       FileHandle handle)
    : m_folder(std::move(folder))
    , m_target(std::move(target))
    , m_hidden(std::move(hidden))
    , m_inputs(std::move(inputs))
    , m_handle(std::move(handle))
{
    m_handle.synchronizeAlongside(kSynchronizeAlongside);
    if (!m_hidden.isEmpty())
        m_removedOnSignal.emplace(m_hidden);
}

MergedFile::MergedFile(MergedFile&& other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_target(std::move(other.m_target))
    , m_hidden(std::exchange(other.m_hidden, QByteArray()))
    , m_unnamed(std::exchange(other.m_unnamed, false))
    , m_closed(other.m_closed)
    , m_inputs(std::move(other.m_inputs))
    , m_handle(std::move(other.m_handle))
    , m_lock(std::move(other.m_lock))
    , m_removedOnSignal(std::move(other.m_removedOnSignal))
{
    other.m_removedOnSignal.reset();
}

MergedFile::~MergedFile()
{
    discard();
}

bool MergedFile::mayReplaceTarget() const
{
    // The name and the inputs' paths are those create() found apart; what is there now may differ.
    return mayReplace(m_target, m_inputs);
}

std::optional<platform::FileError> MergedFile::closeKeepingLock()
{
    if (std::exchange(m_closed, true))
        return std::nullopt;
    platform::FileResult<FileHandle> lock = m_handle.duplicate();
    if (lock)
        m_lock = std::move(*lock.value);
    // File systems that write back late (NFS, FUSE) tell of a lost write only here.
    std::optional<platform::FileError> closed = m_handle.close();
    return lock ? closed : lock.error;
}

std::optional<platform::FileError> MergedFile::nameHidden()
{
    if (!m_unnamed)
        return std::nullopt;
    for (int attempt = 0; attempt < kHiddenNameTries; ++attempt) {
        const QByteArray hidden = platform::joinedPath(m_folder, hiddenName());
        const std::optional<platform::FileError> failure = m_lock.giveName(hidden);
        if (!failure) {
            m_unnamed = false;
            setHidden(hidden);
            return std::nullopt;
        }
        if (failure->code != EEXIST)
            return failure;
    }
    return platform::FileError::fromErrno(EEXIST);
}

void MergedFile::setHidden(QByteArray hidden)
{
    m_hidden = std::move(hidden);
    m_removedOnSignal.reset();
    m_removedOnSignal.emplace(m_hidden);
}

std::optional<MergedFile::SaveFailure> MergedFile::save()
{
    if (std::optional<platform::FileError> failure = m_handle.synchronize())
        return SaveFailure{false, *failure};
    if (std::optional<platform::FileError> failure = closeKeepingLock())
        return SaveFailure{false, *failure};
    if (std::optional<platform::FileError> failure = nameHidden())
        return SaveFailure{false, *failure};
    // What took the name while the merge ran is checked again, just before it is replaced.
    if (!mayReplaceTarget())
        return SaveFailure{true, {}};
    if (std::optional<platform::FileError> failure = platform::renameReplacing(m_hidden, m_target))
        return SaveFailure{false, *failure};
    m_hidden.clear();
    m_removedOnSignal.reset();
    m_lock.close();
    if (std::optional<platform::FileError> failure = platform::synchronizeFolder(m_folder))
        return SaveFailure{false, *failure};
    return std::nullopt;
}

void MergedFile::keepPartial()
{
    if (m_hidden.isEmpty() && !m_unnamed)
        return;
    closeKeepingLock();
    if (!nameHidden() && mayReplaceTarget() && !platform::renameReplacing(m_hidden, m_target)) {
        m_hidden.clear();
        m_removedOnSignal.reset();
        m_lock.close();
    } else {
        discard();
    }
}

void MergedFile::discard()
{
    m_handle.close();
    if (!m_hidden.isEmpty())
        platform::removeName(std::exchange(m_hidden, QByteArray()));
    m_removedOnSignal.reset();
    m_unnamed = false;
    // Only now, with the name gone, may another merge's cleanup look at the file.
    m_lock.close();
}

} // namespace merge

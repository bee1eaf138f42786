// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArrayView>
#include <QList>
#include <QString>

#include <sys/types.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <utility>

namespace platform {

// Why a file operation failed: the errno value, when there is one, and a text for people.
struct FileError {
    int code = 0;
    QString description;

    static FileError fromErrno(int code);
};

// Which file a path or handle leads to: equal identities are the same file, whatever the names.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;

    // The identity of the file a path (in the system's own encoding) names, following symbolic
    // links; nothing when there is none.
    static std::optional<FileIdentity> of(const QByteArray& nativePath);
};

// What an operation that yields a value gives back: the value, or the error that stopped it.
template <typename T> struct FileResult {
    std::optional<T> value;
    FileError error;

    explicit operator bool() const { return value.has_value(); }
};

// What a name in a folder leads to, without following a symbolic link there: the value is nothing
// when nothing has that name.
struct FileEntry {
    enum class Kind { Regular, SymbolicLink, Other };

    Kind kind = Kind::Other;
    FileIdentity identity;

    static FileResult<std::optional<FileEntry>> at(const QByteArray& nativePath);
};

// Gives a file a new name in its folder, taking the place of whatever file had that name; a
// symbolic link there is replaced, not followed.
std::optional<FileError> renameReplacing(const QByteArray& from, const QByteArray& to);

// Removes the name of a file; whether that worked is not told.
void removeName(const QByteArray& nativePath);

// Forces a folder's entries, such as a name just given, to storage.
std::optional<FileError> synchronizeFolder(const QByteArray& nativePath);

// The names in a folder, "." and ".." left out; nothing when it cannot be read.
QList<QByteArray> namesIn(const QByteArray& folder);

// Removes the name of a regular file of this user that no open handle holds locked
// (FileHandle::lockExclusively), and says whether it did. Anything else at the name is left alone.
bool removeIfUnlocked(const QByteArray& nativePath);

class KernelPipe;

// An open POSIX file descriptor, closed when the handle goes. Reads and writes go straight to the
// system, without buffering, so a failed write is seen by the call that made it.
class FileHandle final {
public:
    FileHandle() = default;
    // Inline, so that a handle moved from, as every opened one is, costs nothing to end.
    ~FileHandle()
    {
        if (m_fd >= 0)
            close();
    }
    FileHandle(FileHandle&& other) noexcept
        : m_fd(std::exchange(other.m_fd, -1))
        , m_identity(other.m_identity)
        , m_sizeAtOpening(other.m_sizeAtOpening)
        , m_written(other.m_written)
        , m_writebackFrom(other.m_writebackFrom)
        , m_ordinaryFolder(other.m_ordinaryFolder)
        , m_alongsideEvery(other.m_alongsideEvery)
        , m_alongside(std::move(other.m_alongside))
    {
    }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens an existing file for reading at offset 0. A regular file opens; so does a folder, whose
    // first read fails. A named pipe, socket or device is refused before anything is read from it,
    // so it can neither block nor stream without end.
    // A relative name is taken from the folder given, which saves the system looking up the
    // folder's own path again for each of many files in it, and a file on the folder's own file
    // system the question whether that is one of the kernel's.
    static FileResult<FileHandle> forReading(const QByteArray& name, const FileHandle* folder = nullptr);

    // A handle on a folder that serves only to name files in it (forReading); nothing when the
    // path leads to no folder that can be looked in. A handle the same way made and still open, on
    // a folder before this one, tells whether a folder on its file system is on one of the
    // kernel's without asking again.
    static std::optional<FileHandle> folderForNames(const QByteArray& nativePath,
                                                    const FileHandle* before = nullptr);

    // Creates a new, empty file for writing. Fails with EEXIST when anything already has that
    // name, a symbolic link included, which is not followed.
    static FileResult<FileHandle> forWritingNew(const QByteArray& nativePath);

    // Creates a new file in a folder without giving it a name, so that nothing is left if the
    // process ends before giveName(), however it ends. Fails where the file system cannot do that
    // (FAT, most FUSE and network file systems), or the system offers no way to name it later.
    static FileResult<FileHandle> forWritingUnnamed(const QByteArray& folder);

    // Names a file made by forWritingUnnamed(); EEXIST when anything already has the name.
    std::optional<FileError> giveName(const QByteArray& nativePath) const;

    // Locks the file against every other handle's lock until this handle and its duplicates are
    // closed, without waiting; false when another handle holds it or the file system has no locks.
    bool lockExclusively();

    // A second descriptor of the same open file, sharing its lock: the lock outlives close() of
    // the first one.
    FileResult<FileHandle> duplicate() const;
    // A handle of its own on a descriptor this process already has open for writing, such as
    // standard output. The descriptor is duplicated: closing the handle leaves it open.
    static FileResult<FileHandle> duplicating(int fd);

    FileIdentity identity() const { return m_identity; }

    // How many bytes were written through this handle.
    off_t written() const { return m_written; }

    // For a regular file that showed a size when it was opened, that size: a file that grows while
    // it is read is read this far. Nothing for a file that shows no size, as those under /proc do.
    std::optional<std::size_t> sizeAtOpening() const { return m_sizeAtOpening; }

    // Reads at most into.size() bytes; 0 at the end of the file.
    FileResult<std::size_t> read(std::span<char> into);

    // Reads at most into.size() bytes from `offset` on, leaving the position where it is; 0 at the
    // end of the file. Safe on another thread than the one that reads in order.
    FileResult<std::size_t> readAt(std::span<char> into, off_t offset) const;

    // Holds an opened-for-reading file against change for as long as this handle is open: another
    // program that opens it for writing or truncates it waits until the handle is closed, or at
    // most the system's lease-break time (45 s by default). False, with nothing held, where the
    // system gives no such hold: a file this process does not own, one that something has open for
    // writing, a file system that another machine or a user-space server can change behind this
    // system's back.
    bool holdAgainstWriters();

    // One write at the current position: yields how many of the bytes were written, which is less
    // than all of them when the file system could take no more just then.
    FileResult<std::size_t> writeSome(QByteArrayView bytes);

    // Asks the system to start writing to storage what this handle wrote since the last time it
    // asked, once that is at least `least` bytes, and returns without waiting. A later
    // synchronize() then waits for less; nothing else changes.
    void startWriteback(off_t least);

    // Has a thread of its own force the written bytes to storage while the writes go on, each time
    // startWriteback() finds `every` bytes more written than at its last flush, so that
    // synchronize() waits for little more than the last of them. The thread starts only once
    // `every` bytes are written, and only on a regular file on a local file system with a disk
    // behind it; elsewhere nothing changes. A failure it meets is what synchronize() reports.
    void synchronizeAlongside(off_t every);

    // Forces written bytes to storage.
    std::optional<FileError> synchronize();

    // Whether the kernel can move this file's bytes through a pipe (moveInto(), moveFrom()) with
    // nobody outside this system behind it: a regular file on a local file system (see
    // holdAgainstWriters()), and one written to is not appended to.
    bool movesThroughPipes() const;

    // Moves at most `most` bytes from the current position into the pipe, which has room for them;
    // 0 at the end of the file. On the file systems movesThroughPipes() takes, the pipe then refers
    // to the file's pages: nothing is copied.
    FileResult<std::size_t> moveInto(KernelPipe& pipe, std::size_t most);

    // Writes at most `most` of the bytes the pipe holds at the current position, like writeSome().
    FileResult<std::size_t> moveFrom(KernelPipe& pipe, std::size_t most);

    // Releases the descriptor; a closed handle closes again without effect.
    std::optional<FileError> close();

private:
    FileHandle(int fd, FileIdentity identity, std::optional<std::size_t> sizeAtOpening = std::nullopt)
        : m_fd(fd)
        , m_identity(identity)
        , m_sizeAtOpening(sizeAtOpening)
    {
    }

    int m_fd = -1;
    FileIdentity m_identity;
    std::optional<std::size_t> m_sizeAtOpening;
    // Bytes written through this handle, which writes from offset 0 on; and how many of them the
    // system was already asked to write to storage.
    off_t m_written = 0;
    off_t m_writebackFrom = 0;
    // A folder handle on a file system that is none of the kernel's own (see forReading()).
    bool m_ordinaryFolder = false;
    // What synchronizeAlongside() asked for (0: nothing, -1: no longer), and its thread's state.
    struct Alongside;
    off_t m_alongsideEvery = 0;
    std::shared_ptr<Alongside> m_alongside;

    void wakeAlongside();
    // Ends the thread's flushes; with `wait`, waits for the one under way and yields the errno
    // value of any that failed.
    int stopAlongside(bool wait);
};

// A pipe within this process through which the kernel moves a file's bytes into another file with
// one copy where a read and a write make two (FileHandle::moveInto(), moveFrom()).
class KernelPipe final {
public:
    // A pipe of as many bytes as the system allows up to `capacity`; nothing when no pipe can be
    // made.
    static std::optional<KernelPipe> create(std::size_t capacity);

    ~KernelPipe();
    KernelPipe(KernelPipe&& other) noexcept
        : m_read(std::exchange(other.m_read, -1))
        , m_write(std::exchange(other.m_write, -1))
        , m_capacity(other.m_capacity)
    {
    }
    KernelPipe& operator=(KernelPipe&& other) noexcept
    {
        std::swap(m_read, other.m_read);
        std::swap(m_write, other.m_write);
        std::swap(m_capacity, other.m_capacity);
        return *this;
    }
    KernelPipe(const KernelPipe&) = delete;
    KernelPipe& operator=(const KernelPipe&) = delete;

    std::size_t capacity() const { return m_capacity; }

    // Takes at most into.size() of the bytes the pipe holds; 0 when it holds none.
    FileResult<std::size_t> read(std::span<char> into);

private:
    KernelPipe(int read, int write, std::size_t capacity)
        : m_read(read)
        , m_write(write)
        , m_capacity(capacity)
    {
    }

    int m_read = -1;
    int m_write = -1;
    std::size_t m_capacity = 0;

    friend class FileHandle;
};

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/FileHandle.h"

#include "platform/RemovedOnSignal.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <linux/magic.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <mutex>
#include <thread>

#include <cerrno>
#include <system_error>

namespace platform {

namespace {

// The kinds of file a merge can neither read nor write: reading a pipe or socket waits for a
// writer, and a device such as /dev/zero never ends.
std::optional<FileError> unsupportedKind(mode_t mode)
{
    const char* what = nullptr;
    if (S_ISFIFO(mode))
        what = "Is a named pipe (FIFO), not a regular file";
    else if (S_ISSOCK(mode))
        what = "Is a socket, not a regular file";
    else if (S_ISCHR(mode))
        what = "Is a character device, not a regular file";
    else if (S_ISBLK(mode))
        what = "Is a block device, not a regular file";
    else if (!S_ISREG(mode) && !S_ISDIR(mode))
        what = "Is not a regular file";
    if (!what)
        return std::nullopt;
    return FileError{EINVAL, QString::fromLatin1(what)};
}

// The calls made for every input of a merge go to the system straight, without glibc's wrappers of
// openat, read and close: those are cancellation points, and in a process with a second thread
// (tarvolo-merge has one for the ending signals) each marks itself cancellable before the call and
// not after it, which costs as much as the rest of the call's user-space part. No thread of ours is
// ever cancelled; errno and the results are as the wrappers give them.
// O_LARGEFILE is what glibc adds where the system does not take it for granted.
int systemOpenAt(int at, const char* name, int flags)
{
    return static_cast<int>(::syscall(SYS_openat, at, name, flags | O_LARGEFILE, 0666));
}

ssize_t systemRead(int fd, char* into, std::size_t size)
{
    return ::syscall(SYS_read, fd, into, size);
}

int systemClose(int fd)
{
    return static_cast<int>(::syscall(SYS_close, fd));
}

FileError lastError()
{
    return FileError::fromErrno(errno);
}

// Whether the file system holds files the kernel makes up as they are read: they show a size of 0
// or 4096 that says nothing of what they give, which may never end (/proc/self/pagemap) or be the
// process's own secrets (/proc/self/environ). Nothing when that cannot be told.
std::optional<bool> ofTheKernel(int fd)
{
    // Not in every <linux/magic.h>.
    constexpr unsigned long kConfigFsMagic = 0x62656570;
    constexpr unsigned long kFuseControlMagic = 0x65735543;
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return std::nullopt;
    switch (static_cast<unsigned long>(info.f_type)) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case BPF_FS_MAGIC:
    case kConfigFsMagic:
    case EFIVARFS_MAGIC:
    case PSTOREFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case kFuseControlMagic:
        return true;
    default:
        return false;
    }
}

std::optional<FileError> kernelPseudoFile(int fd)
{
    if (!ofTheKernel(fd).value_or(false))
        return std::nullopt;
    return FileError{EINVAL, QStringLiteral("Is a file of the kernel (/proc, /sys), not a regular file")};
}

// Why an open failed. A socket cannot be opened at all; it is told for what it is rather than as
// "No such device or address".
[[gnu::cold]] FileError openFailure(int at, const QByteArray& name, int code)
{
    struct stat named {};
    if (code == ENXIO && ::fstatat(at, name.constData(), &named, 0) == 0) {
        if (std::optional<FileError> refusal = unsupportedKind(named.st_mode))
            return *refusal;
    }
    return FileError::fromErrno(code);
}

// Why what was opened is refused, if it is; stated: whether fstat() filled info (errno tells why
// not, when it did not).
std::optional<FileError> openedRefusal(int fd, bool stated, int flags, bool allowFolder,
                                       const struct stat& info, const dev_t* ordinary)
{
    std::optional<FileError> refusal;
    if (!stated)
        refusal = lastError();
    else if (S_ISDIR(info.st_mode) && !allowFolder)
        refusal = FileError::fromErrno(EISDIR);
    else if (!S_ISREG(info.st_mode))
        refusal = unsupportedKind(info.st_mode);
    if (!refusal && (flags & O_ACCMODE) == O_RDONLY && (!ordinary || info.st_dev != *ordinary))
        refusal = kernelPseudoFile(fd);
    // None of the flags a merge opens with is a status flag that F_SETFL keeps, so setting none
    // clears O_NONBLOCK alone.
    if (!refusal && (flags & O_ACCMODE) != O_RDONLY && ::fcntl(fd, F_SETFL, 0) < 0)
        refusal = lastError();
    return refusal;
}

// Opens and checks what was opened. O_NONBLOCK keeps the open itself from waiting on a pipe that
// appeared at the name. A file that is written to has it cleared again once it is known to be
// regular; a file that is only read keeps it, since reading a regular file never waits on it and a
// folder's first read fails either way.
// A relative name is taken from the folder `at` (AT_FDCWD: the current one).
// A file on the device `ordinary` points to, when given, is known to be on a file system that is
// none of the kernel's own.
// Inline in each caller, so that nothing is handed back through memory on the way: each of many
// small files is opened here.
[[gnu::always_inline]] inline FileResult<int> openChecked(int at, const QByteArray& name, int flags,
                                                          bool allowFolder, struct stat& info,
                                                          const dev_t* ordinary = nullptr)
{
    int fd;
    do {
        fd = systemOpenAt(at, name.constData(), flags | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {std::nullopt, openFailure(at, name, errno)};
    const bool stated = ::fstat(fd, &info) == 0;
    // A regular file read on a file system known to be ordinary, as each of many small files of a
    // merge is, needs no more asking.
    if (stated && S_ISREG(info.st_mode) && (flags & O_ACCMODE) == O_RDONLY && ordinary &&
        info.st_dev == *ordinary)
        return {fd, {}};
    if (std::optional<FileError> refusal = openedRefusal(fd, stated, flags, allowFolder, info, ordinary)) {
        systemClose(fd);
        return {std::nullopt, *refusal};
    }
    return {fd, {}};
}

// What one read gave: how many bytes, retried when a signal came before any arrived.
template <typename Read> FileResult<std::size_t> bytesRead(int fd, Read read)
{
    if (fd < 0)
        return {std::nullopt, FileError::fromErrno(EBADF)};
    for (;;) {
        const ssize_t count = read();
        if (count >= 0)
            return {static_cast<std::size_t>(count), {}};
        if (errno != EINTR)
            return {std::nullopt, lastError()};
    }
}

// What one write of `asked` bytes took, retried when a signal came before any went; taking none of
// a non-empty write is an error of its own.
template <typename Write> FileResult<std::size_t> bytesWritten(int fd, std::size_t asked, Write write)
{
    if (fd < 0)
        return {std::nullopt, FileError::fromErrno(EBADF)};
    for (;;) {
        const ssize_t count = write();
        if (count > 0 || (count == 0 && asked == 0))
            return {static_cast<std::size_t>(count), {}};
        if (count == 0)
            return {std::nullopt, FileError::fromErrno(EIO)};
        if (errno != EINTR)
            return {std::nullopt, lastError()};
    }
}

// File systems whose every change goes through this system's kernel, so that a hold it gives on a
// file keeps every writer out. Network file systems, FUSE and overlays are not among them.
bool onLocalFileSystem(int fd)
{
    struct statfs info {};
    if (::fstatfs(fd, &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
        return true;
    default:
        return false;
    }
}

// Whether the file is a regular one on a local file system (onLocalFileSystem()); with `disk`, also
// one whose flush waits for a disk: tmpfs keeps its bytes in memory only.
bool regularOnLocalFileSystem(int fd, bool disk = false)
{
    struct stat status {};
    struct statfs info {};
    return fd >= 0 && ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && onLocalFileSystem(fd) &&
           (!disk || (::fstatfs(fd, &info) == 0 && static_cast<unsigned long>(info.f_type) != TMPFS_MAGIC));
}

} // namespace

// The thread of synchronizeAlongside(), on a descriptor of its own: a handle closed while a flush is
// under way (a stopped merge on a disk that has stopped answering) goes at once, and the thread
// closes its descriptor when that flush returns.
struct FileHandle::Alongside {
    std::mutex mutex;
    std::condition_variable changed;
    int fd = -1;
    off_t every = 0;
    off_t written = 0;
    bool stop = false;
    bool ended = false;
    // The system tells of a lost write once per open file, to the first flush that asks, which may
    // be this thread's: the final flush learns of it from here.
    int error = 0;

    static void run(const std::shared_ptr<Alongside>& self)
    {
        blockEndingSignals();
        std::unique_lock lock(self->mutex);
        off_t flushed = 0;
        while (!self->stop && self->error == 0) {
            if (self->written - flushed < self->every) {
                self->changed.wait(lock);
                continue;
            }
            flushed = self->written;
            lock.unlock();
            const int code = ::fdatasync(self->fd) == 0 ? 0 : errno;
            lock.lock();
            if (code != 0 && code != EINTR)
                self->error = code;
        }
        ::close(std::exchange(self->fd, -1));
        self->ended = true;
        self->changed.notify_all();
    }
};

FileError FileError::fromErrno(int code)
{
    return FileError{code, QString::fromStdString(std::generic_category().message(code))};
}

std::optional<FileIdentity> FileIdentity::of(const QByteArray& nativePath)
{
    struct stat info {};
    if (::stat(nativePath.constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

FileResult<std::optional<FileEntry>> FileEntry::at(const QByteArray& nativePath)
{
    struct stat info {};
    if (::lstat(nativePath.constData(), &info) != 0) {
        if (errno == ENOENT)
            return {std::optional<FileEntry>(), {}};
        return {std::nullopt, lastError()};
    }
    FileEntry entry;
    entry.identity = {info.st_dev, info.st_ino};
    if (S_ISREG(info.st_mode))
        entry.kind = Kind::Regular;
    else if (S_ISLNK(info.st_mode))
        entry.kind = Kind::SymbolicLink;
    return {std::optional<FileEntry>(entry), {}};
}

std::optional<FileError> renameReplacing(const QByteArray& from, const QByteArray& to)
{
    if (::rename(from.constData(), to.constData()) != 0)
        return lastError();
    return std::nullopt;
}

void removeName(const QByteArray& nativePath)
{
    ::unlink(nativePath.constData());
}

std::optional<FileError> synchronizeFolder(const QByteArray& nativePath)
{
    int fd;
    do {
        fd = ::open(nativePath.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return lastError();
    std::optional<FileError> failure;
    // A file system that cannot flush a folder says so with EINVAL; there is nothing to wait for.
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EOPNOTSUPP)
        failure = lastError();
    ::close(fd);
    return failure;
}

QList<QByteArray> namesIn(const QByteArray& folder)
{
    QList<QByteArray> names;
    DIR* dir = ::opendir(folder.constData());
    if (!dir)
        return names;
    while (const dirent* entry = ::readdir(dir)) {
        const QByteArray name(entry->d_name);
        if (name != "." && name != "..")
            names.append(name);
    }
    ::closedir(dir);
    return names;
}

bool removeIfUnlocked(const QByteArray& nativePath)
{
    int fd;
    do {
        fd = ::open(nativePath.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    bool removed = false;
    struct stat opened {};
    struct stat named {};
    // The lock is held while the name is checked to still be this file and removed, so a merge
    // that starts meanwhile cannot take the file.
    if (::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode) && opened.st_uid == ::geteuid() &&
        ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::lstat(nativePath.constData(), &named) == 0 &&
        named.st_dev == opened.st_dev && named.st_ino == opened.st_ino)
        removed = ::unlink(nativePath.constData()) == 0;
    ::close(fd);
    return removed;
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_identity = other.m_identity;
        m_sizeAtOpening = other.m_sizeAtOpening;
        m_written = other.m_written;
        m_writebackFrom = other.m_writebackFrom;
        m_ordinaryFolder = other.m_ordinaryFolder;
        m_alongsideEvery = other.m_alongsideEvery;
        m_alongside = std::move(other.m_alongside);
    }
    return *this;
}

std::optional<FileHandle> FileHandle::folderForNames(const QByteArray& nativePath, const FileHandle* before)
{
    int fd;
    do {
        fd = ::open(nativePath.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return std::nullopt;
    // The handle keeps the folder's file system mounted, so no other can take its device number
    // meanwhile: a file with that number is on that file system, and its kind is the folder's.
    struct stat info {};
    const bool known = ::fstat(fd, &info) == 0;
    FileHandle folder(fd, known ? FileIdentity{info.st_dev, info.st_ino} : FileIdentity{});
    // The handle before, open, holds its file system's device number in the same way.
    if (known && before && before->m_fd >= 0 && before->m_identity.device == info.st_dev)
        folder.m_ordinaryFolder = before->m_ordinaryFolder;
    else
        folder.m_ordinaryFolder = known && ofTheKernel(fd) == false;
    return folder;
}

FileResult<FileHandle> FileHandle::forReading(const QByteArray& name, const FileHandle* folder)
{
    // Filled by the open, which fails when it cannot fill it.
    struct stat info; // NOLINT(cppcoreguidelines-pro-type-member-init)
    const dev_t* ordinary = folder && folder->m_ordinaryFolder ? &folder->m_identity.device : nullptr;
    FileResult<int> fd = openChecked(folder ? folder->m_fd : AT_FDCWD, name, O_RDONLY, true, info, ordinary);
    if (!fd)
        return {std::nullopt, fd.error};
    std::optional<std::size_t> size;
    if (S_ISREG(info.st_mode) && info.st_size > 0)
        size = static_cast<std::size_t>(info.st_size);
    return {FileHandle(*fd.value, FileIdentity{info.st_dev, info.st_ino}, size), {}};
}

FileResult<FileHandle> FileHandle::forWritingNew(const QByteArray& nativePath)
{
    struct stat info {};
    FileResult<int> fd =
        openChecked(AT_FDCWD, nativePath, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, false, info);
    if (!fd)
        return {std::nullopt, fd.error};
    return {FileHandle(*fd.value, FileIdentity{info.st_dev, info.st_ino}), {}};
}

FileResult<FileHandle> FileHandle::forWritingUnnamed(const QByteArray& folder)
{
    // The file is named through /proc/self/fd, the one way that needs no privilege.
    if (::access("/proc/self/fd", X_OK) != 0)
        return {std::nullopt, FileError::fromErrno(EOPNOTSUPP)};
    struct stat info {};
    FileResult<int> fd = openChecked(AT_FDCWD, folder, O_WRONLY | O_TMPFILE, false, info);
    if (!fd)
        return {std::nullopt, fd.error};
    return {FileHandle(*fd.value, FileIdentity{info.st_dev, info.st_ino}), {}};
}

std::optional<FileError> FileHandle::giveName(const QByteArray& nativePath) const
{
    if (m_fd < 0)
        return FileError::fromErrno(EBADF);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, nativePath.constData(), AT_SYMLINK_FOLLOW) != 0)
        return lastError();
    return std::nullopt;
}

bool FileHandle::lockExclusively()
{
    int result;
    do {
        result = ::flock(m_fd, LOCK_EX | LOCK_NB);
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

FileResult<FileHandle> FileHandle::duplicate() const
{
    if (m_fd < 0)
        return {std::nullopt, FileError::fromErrno(EBADF)};
    const int fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        return {std::nullopt, lastError()};
    return {FileHandle(fd, m_identity, m_sizeAtOpening), {}};
}

FileResult<FileHandle> FileHandle::duplicating(int fd)
{
    const int copy = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    if (copy < 0)
        return {std::nullopt, lastError()};
    struct stat info {};
    if (::fstat(copy, &info) != 0) {
        const FileError error = lastError();
        ::close(copy);
        return {std::nullopt, error};
    }
    return {FileHandle(copy, FileIdentity{info.st_dev, info.st_ino}), {}};
}

FileResult<std::size_t> FileHandle::read(std::span<char> into)
{
    return bytesRead(m_fd, [&] { return systemRead(m_fd, into.data(), into.size()); });
}

FileResult<std::size_t> FileHandle::readAt(std::span<char> into, off_t offset) const
{
    return bytesRead(m_fd, [&] { return ::pread(m_fd, into.data(), into.size(), offset); });
}

bool FileHandle::holdAgainstWriters()
{
    if (m_fd < 0 || !onLocalFileSystem(m_fd))
        return false;
    // The system tells a holder that another program wants the file with a signal, SIGIO unless
    // told otherwise, which ends a process that does not handle it. SIGURG is ignored unless
    // handled: the hold is given up by closing the handle, never on notice.
    if (::fcntl(m_fd, F_SETSIG, SIGURG) != 0)
        return false;
    return ::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0;
}

FileResult<std::size_t> FileHandle::writeSome(QByteArrayView bytes)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    const FileResult<std::size_t> written =
        bytesWritten(m_fd, size, [&] { return ::write(m_fd, bytes.data(), size); });
    if (written)
        m_written += static_cast<off_t>(*written.value);
    return written;
}

void FileHandle::startWriteback(off_t least)
{
    const off_t pending = m_written - m_writebackFrom;
    if (m_fd < 0 || pending < least || pending <= 0)
        return;
#ifdef __linux__
    // Only a request: the bytes are in the page cache either way, and a failure to write them
    // shows at synchronize().
    ::sync_file_range(m_fd, m_writebackFrom, pending, SYNC_FILE_RANGE_WRITE);
#endif
    m_writebackFrom = m_written;
    if (m_alongsideEvery != 0)
        wakeAlongside();
}

void FileHandle::synchronizeAlongside(off_t every)
{
    if (m_alongsideEvery == 0 && every > 0)
        m_alongsideEvery = every;
}

void FileHandle::wakeAlongside()
{
    if (m_alongside) {
        {
            const std::lock_guard lock(m_alongside->mutex);
            m_alongside->written = m_written;
        }
        m_alongside->changed.notify_one();
        return;
    }
    if (m_fd < 0 || m_alongsideEvery < 0 || m_written < m_alongsideEvery)
        return;
    const off_t every = std::exchange(m_alongsideEvery, -1);
    if (!regularOnLocalFileSystem(m_fd, true))
        return;
    auto alongside = std::make_shared<Alongside>();
    alongside->fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    if (alongside->fd < 0)
        return;
    alongside->every = every;
    alongside->written = m_written;
    try {
        std::thread(Alongside::run, alongside).detach();
    } catch (const std::system_error&) {
        ::close(alongside->fd);
        return;
    }
    m_alongside = std::move(alongside);
}

int FileHandle::stopAlongside(bool wait)
{
    const std::shared_ptr<Alongside> alongside = std::move(m_alongside);
    if (!alongside)
        return 0;
    std::unique_lock lock(alongside->mutex);
    alongside->stop = true;
    alongside->changed.notify_all();
    if (!wait)
        return 0;
    alongside->changed.wait(lock, [&] { return alongside->ended; });
    return alongside->error;
}

std::optional<FileError> FileHandle::synchronize()
{
    if (m_fd < 0)
        return FileError::fromErrno(EBADF);
    const int alongside = stopAlongside(true);
    const bool synchronized = ::fsync(m_fd) == 0;
    if (alongside != 0)
        return FileError::fromErrno(alongside);
    if (!synchronized)
        return lastError();
    return std::nullopt;
}

std::optional<FileError> FileHandle::close()
{
    stopAlongside(false);
    if (m_fd < 0)
        return std::nullopt;
    // On Linux the descriptor is released even when close reports EINTR, so it is never retried.
    const int result = systemClose(std::exchange(m_fd, -1));
    if (result != 0)
        return lastError();
    return std::nullopt;
}

bool FileHandle::movesThroughPipes() const
{
    if (!regularOnLocalFileSystem(m_fd))
        return false;
    // Bytes cannot be moved into a file opened for appending.
    const int flags = ::fcntl(m_fd, F_GETFL);
    return flags >= 0 && ((flags & O_ACCMODE) == O_RDONLY || (flags & O_APPEND) == 0);
}

FileResult<std::size_t> FileHandle::moveInto(KernelPipe& pipe, std::size_t most)
{
    return bytesRead(m_fd, [&] { return ::splice(m_fd, nullptr, pipe.m_write, nullptr, most, 0); });
}

FileResult<std::size_t> FileHandle::moveFrom(KernelPipe& pipe, std::size_t most)
{
    const FileResult<std::size_t> written =
        bytesWritten(m_fd, most, [&] { return ::splice(pipe.m_read, nullptr, m_fd, nullptr, most, 0); });
    if (written)
        m_written += static_cast<off_t>(*written.value);
    return written;
}

std::optional<KernelPipe> KernelPipe::create(std::size_t capacity)
{
    int ends[2];
    // Neither end ever waits: bytes are put in only where there is room, and taken out only as
    // many as are there.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return std::nullopt;
    KernelPipe pipe(ends[0], ends[1], 0);
    // A larger pipe than the system's limit for one, or than what this user's pipes may hold
    // together, is refused; the pipe then keeps the size it has.
    ::fcntl(pipe.m_write, F_SETPIPE_SZ, static_cast<int>(capacity));
    const int size = ::fcntl(pipe.m_write, F_GETPIPE_SZ);
    if (size <= 0)
        return std::nullopt;
    pipe.m_capacity = std::min(capacity, static_cast<std::size_t>(size));
    return pipe;
}

KernelPipe::~KernelPipe()
{
    if (m_read >= 0)
        ::close(m_read);
    if (m_write >= 0)
        ::close(m_write);
}

FileResult<std::size_t> KernelPipe::read(std::span<char> into)
{
    const FileResult<std::size_t> got =
        bytesRead(m_read, [&] { return ::read(m_read, into.data(), into.size()); });
    // An empty pipe says so with EAGAIN, as it never waits for a writer.
    if (!got && got.error.code == EAGAIN)
        return {0, {}};
    return got;
}

} // namespace platform

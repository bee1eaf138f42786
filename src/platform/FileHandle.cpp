#include "platform/FileHandle.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

FileError lastError()
{
    return FileError::fromErrno(errno);
}

// Opens and checks what was opened. O_NONBLOCK keeps the open itself from waiting on a pipe that
// appeared at the name; it is cleared again once the file is known to be regular or a folder.
FileResult<int> openChecked(const QString& path, int flags, bool allowFolder, FileIdentity& identity)
{
    const QByteArray name = QFile::encodeName(path);
    int fd;
    do {
        fd = ::open(name.constData(), flags | O_CLOEXEC | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return {std::nullopt, lastError()};

    struct stat info {};
    std::optional<FileError> refusal;
    if (::fstat(fd, &info) != 0)
        refusal = lastError();
    else if (S_ISDIR(info.st_mode) && !allowFolder)
        refusal = FileError::fromErrno(EISDIR);
    else
        refusal = unsupportedKind(info.st_mode);
    // None of the flags a merge opens with is a status flag that F_SETFL keeps, so setting none
    // clears O_NONBLOCK alone.
    if (!refusal && ::fcntl(fd, F_SETFL, 0) < 0)
        refusal = lastError();
    if (refusal) {
        ::close(fd);
        return {std::nullopt, *refusal};
    }
    identity = FileIdentity{info.st_dev, info.st_ino};
    return {fd, {}};
}

} // namespace

FileError FileError::fromErrno(int code)
{
    return FileError{code, QString::fromStdString(std::generic_category().message(code))};
}

std::optional<FileIdentity> FileIdentity::of(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

FileHandle::~FileHandle()
{
    close();
}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_fd = std::exchange(other.m_fd, -1);
        m_identity = other.m_identity;
    }
    return *this;
}

FileResult<FileHandle> FileHandle::forReading(const QString& path)
{
    // Refuse a pipe, socket or device by its kind before opening it: opening a device can have
    // effects of its own, and a socket cannot be opened at all.
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) == 0) {
        if (std::optional<FileError> refusal = unsupportedKind(info.st_mode))
            return {std::nullopt, *refusal};
    }
    // The kind is checked again on the open descriptor, in case the name changed in between.
    FileIdentity identity;
    FileResult<int> fd = openChecked(path, O_RDONLY, true, identity);
    if (!fd)
        return {std::nullopt, fd.error};
    return {FileHandle(*fd.value, identity), {}};
}

FileResult<FileHandle> FileHandle::forWritingWithoutTruncating(const QString& path)
{
    FileIdentity identity;
    FileResult<int> fd = openChecked(path, O_WRONLY | O_CREAT | O_NOFOLLOW, false, identity);
    if (!fd)
        return {std::nullopt, fd.error};
    return {FileHandle(*fd.value, identity), {}};
}

FileResult<std::size_t> FileHandle::read(std::span<char> into)
{
    if (m_fd < 0)
        return {std::nullopt, FileError::fromErrno(EBADF)};
    for (;;) {
        const ssize_t count = ::read(m_fd, into.data(), into.size());
        if (count >= 0)
            return {static_cast<std::size_t>(count), {}};
        if (errno != EINTR)
            return {std::nullopt, lastError()};
    }
}

std::optional<FileError> FileHandle::write(QByteArrayView bytes)
{
    if (m_fd < 0)
        return FileError::fromErrno(EBADF);
    const char* next = bytes.data();
    std::size_t left = static_cast<std::size_t>(bytes.size());
    while (left > 0) {
        const ssize_t count = ::write(m_fd, next, left);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            return lastError();
        }
        if (count == 0)
            return FileError::fromErrno(EIO);
        next += count;
        left -= static_cast<std::size_t>(count);
    }
    return std::nullopt;
}

std::optional<FileError> FileHandle::truncate()
{
    if (m_fd < 0)
        return FileError::fromErrno(EBADF);
    int result;
    do {
        result = ::ftruncate(m_fd, 0);
    } while (result != 0 && errno == EINTR);
    if (result != 0)
        return lastError();
    return std::nullopt;
}

std::optional<FileError> FileHandle::synchronize()
{
    if (m_fd < 0)
        return FileError::fromErrno(EBADF);
    if (::fsync(m_fd) != 0)
        return lastError();
    return std::nullopt;
}

std::optional<FileError> FileHandle::close()
{
    if (m_fd < 0)
        return std::nullopt;
    // On Linux the descriptor is released even when close reports EINTR, so it is never retried.
    const int result = ::close(std::exchange(m_fd, -1));
    if (result != 0)
        return lastError();
    return std::nullopt;
}

} // namespace platform

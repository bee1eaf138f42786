// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Files.h"

#include <QCryptographicHash>
#include <QFile>
#include <QList>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace support {

// An interrupted write is retried without moving on; a write that fails or writes nothing ends the
// loop, so the final comparison reports that it stopped short. An empty array skips the loop and
// counts as written.
bool writeAll(int fd, const QByteArray& bytes)
{
    qsizetype at = 0;
    while (at < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + at, static_cast<size_t>(bytes.size() - at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        at += n;
    }
    return at == bytes.size();
}

bool writeFile(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = writeAll(fd, bytes);
    // The descriptor is closed even after a short write, and the result is true only when both the
    // write and the close succeeded.
    return ::close(fd) == 0 && written;
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    return writeFile(QFile::encodeName(path), bytes);
}

QByteArray readAll(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "<unreadable>";
    QByteArray bytes;
    char buffer[65536];
    ssize_t n;
    // A read of 0 bytes is end of file; after the loop n is either 0 or an error other than EINTR.
    while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            break;
        bytes.append(buffer, n);
    }
    ::close(fd);
    // A read error partway through discards the bytes already read and returns the marker instead.
    return n < 0 ? QByteArray("<unreadable>") : bytes;
}

QByteArray readAll(const QString& path)
{
    return readAll(QFile::encodeName(path));
}

QMap<QByteArray, QByteArray> checksums(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> sums;
    // Folders are taken from the end of the list, so the walk goes depth first; the map orders the
    // results by path anyway.
    QList<QByteArray> pending{folder};
    while (!pending.isEmpty()) {
        const QByteArray dir = pending.takeLast();
        DIR* handle = ::opendir(dir.constData());
        // A folder that cannot be opened, the starting one included, adds nothing, so a missing
        // folder gives an empty map.
        if (!handle)
            continue;
        while (const dirent* entry = ::readdir(handle)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = dir + '/' + name;
            struct stat info {};
            // lstat does not follow symbolic links, so a link is neither walked into nor hashed,
            // and an entry gone since readdir is skipped.
            if (::lstat(path.constData(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode))
                pending.append(path);
            else if (S_ISREG(info.st_mode))
                sums.insert(path,
                            QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
        }
        ::closedir(handle);
    }
    return sums;
}

} // namespace support

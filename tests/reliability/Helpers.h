#pragma once

// Small tools the reliability tests share: files written and read by their exact bytes, a
// checksum of every file under a folder, and a merge whose outcome is recorded.

#include "merge/MergeManager.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QUrl>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <optional>

namespace reliability {

// Writes bytes to the file at the exact byte path, creating or emptying it.
inline bool writeBytes(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, bytes.constData(), static_cast<size_t>(bytes.size())) == bytes.size();
    return ::close(fd) == 0 && written;
}

inline std::optional<QByteArray> readBytes(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[65536];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, n);
    ::close(fd);
    return bytes;
}

// The SHA-256 of every regular file below a folder, by its exact byte path; directory entries are
// walked with readdir so names that are not UTF-8 are seen as the bytes they are.
inline QMap<QByteArray, QByteArray> checksums(const QByteArray& folder)
{
    QMap<QByteArray, QByteArray> sums;
    QList<QByteArray> pending{folder};
    while (!pending.isEmpty()) {
        const QByteArray dir = pending.takeLast();
        DIR* handle = ::opendir(dir.constData());
        if (!handle)
            continue;
        while (const dirent* entry = ::readdir(handle)) {
            const QByteArray name(entry->d_name);
            if (name == "." || name == "..")
                continue;
            const QByteArray path = dir + '/' + name;
            struct stat info {};
            if (::lstat(path.constData(), &info) != 0)
                continue;
            if (S_ISDIR(info.st_mode)) {
                pending.append(path);
            } else if (S_ISREG(info.st_mode)) {
                QCryptographicHash hash(QCryptographicHash::Sha256);
                const std::optional<QByteArray> bytes = readBytes(path);
                hash.addData(bytes.value_or("<unreadable>"));
                sums.insert(path, hash.result().toHex());
            }
        }
        ::closedir(handle);
    }
    return sums;
}

struct MergeOutcome {
    int calls = 0;
    bool success = false;
    std::optional<QString> message;
};

// One merge with its console line kept off the test's own output.
inline MergeOutcome runMerge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir)
{
    MergeOutcome outcome;
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(null, STDOUT_FILENO);
    merge::MergeManager::merge(files, outputDir, [&outcome](bool success, std::optional<QString> message) {
        ++outcome.calls;
        outcome.success = success;
        outcome.message = std::move(message);
    });
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(null);
    return outcome;
}

inline QByteArray block(const QByteArray& fenceName, const QByteArray& body)
{
    return "```" + fenceName + '\n' + body + "\n```\n\n";
}

} // namespace reliability

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/AvailableMemory.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QDir>
#include <QFile>
#include <QString>

#include <algorithm>

namespace platform {

namespace {

// A limit this high is cgroup v1's way of saying there is none.
constexpr std::uint64_t kNoLimit = std::uint64_t(1) << 62;

QByteArray contents(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

std::optional<std::uint64_t> number(const QByteArray& text)
{
    bool ok = false;
    const std::uint64_t value = text.trimmed().toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// A "key value" line of memory.stat or /proc/meminfo.
std::optional<std::uint64_t> field(const QByteArray& text, const QByteArray& key)
{
    for (const QByteArray& line : text.split('\n')) {
        if (line.startsWith(key) && line.size() > key.size() &&
            (line[key.size()] == ' ' || line[key.size()] == ':'))
            return number(line.mid(key.size() + 1).trimmed().split(' ').first());
    }
    return std::nullopt;
}

// The room under one cgroup's limit: the limit less what is charged, where page cache that is not
// in use would be given back before anything is refused.
struct Names {
    const char* limit;
    const char* usage;
    const char* inactiveCache;
};
constexpr Names kVersion1{"memory.limit_in_bytes", "memory.usage_in_bytes", "total_inactive_file"};
constexpr Names kVersion2{"memory.max", "memory.current", "inactive_file"};

std::optional<std::uint64_t> roomIn(const QString& folder, const Names& names)
{
    const QByteArray limitText = contents(folder + u'/' + QLatin1String(names.limit)).trimmed();
    const std::optional<std::uint64_t> limit = number(limitText);
    if (!limit || *limit >= kNoLimit) // "max" under cgroup v2
        return std::nullopt;
    const std::uint64_t usage = number(contents(folder + u'/' + QLatin1String(names.usage))).value_or(0);
    const std::uint64_t cache =
        field(contents(folder + QStringLiteral("/memory.stat")), names.inactiveCache).value_or(0);
    const std::uint64_t used = usage > cache ? usage - cache : 0;
    return *limit > used ? *limit - used : 0;
}

// The least room from this process's cgroup up to the hierarchy's root.
std::optional<std::uint64_t> roomInHierarchy(const QString& mount, QString group, const Names& names)
{
    std::optional<std::uint64_t> least;
    for (;;) {
        const QString folder = QDir::cleanPath(mount + u'/' + group);
        if (const std::optional<std::uint64_t> room = roomIn(folder, names))
            least = least ? std::min(*least, *room) : *room;
        if (group.isEmpty() || group == u'/')
            return least;
        group = group.left(std::max<qsizetype>(group.lastIndexOf(u'/'), 0));
    }
}

void keepLeast(std::optional<std::uint64_t>& least, std::optional<std::uint64_t> room)
{
    if (room)
        least = least ? std::min(*least, *room) : *room;
}

} // namespace

std::optional<std::uint64_t> availableMemory()
{
    std::optional<std::uint64_t> least;
    // Lines of "hierarchy:controllers:path"; cgroup v2's is "0::path".
    for (const QByteArray& line : contents(QStringLiteral("/proc/self/cgroup")).split('\n')) {
        const QByteArrayList parts = line.split(':');
        if (parts.size() < 3)
            continue;
        const QString group = QString::fromUtf8(line.mid(parts[0].size() + parts[1].size() + 2));
        if (parts[1].split(',').contains("memory"))
            keepLeast(least, roomInHierarchy(QStringLiteral("/sys/fs/cgroup/memory"), group, kVersion1));
        else if (parts[0] == "0" && parts[1].isEmpty())
            keepLeast(least, roomInHierarchy(QStringLiteral("/sys/fs/cgroup"), group, kVersion2));
    }
    if (const std::optional<std::uint64_t> kib =
            field(contents(QStringLiteral("/proc/meminfo")), "MemAvailable"))
        keepLeast(least, *kib * 1024);
    return least;
}

} // namespace platform

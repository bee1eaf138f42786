// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeInputs.h"

#include "platform/Location.h"

#include <cstring>

namespace merge {

MergeInputs::MergeInputs(QList<QUrl> locations)
    : m_locations(std::move(locations))
{
}

void MergeInputs::appendPath(QByteArrayView path)
{
    appendPath(path, platform::isPlainPath(path));
}

void MergeInputs::appendPath(QByteArrayView path, bool plain)
{
    Q_ASSERT(m_locations.isEmpty());
    Q_ASSERT(plain == platform::isPlainPath(path));
    const qsizetype start = m_paths.size();
    // The start is kept doubled, with the low bit saying whether the path is plain: a plain path
    // appended at byte 3 is stored as 7, and a path that is not plain as 6.
    m_starts.append(start * 2 + (plain ? 1 : 0));
    // One copy into the grown array: appending the path and its NUL as two pieces costs more.
    m_paths.resize(start + path.size() + 1);
    char* to = m_paths.data() + start;
    std::memcpy(to, path.data(), static_cast<std::size_t>(path.size()));
    to[path.size()] = '\0';
}

void MergeInputs::appendJoinedPath(QByteArrayView folder, QByteArrayView name)
{
    Q_ASSERT(m_locations.isEmpty());
    const qsizetype start = m_paths.size();
    platform::appendJoinedPath(m_paths, folder, name);
    // The joined path without its trailing NUL, so it is judged exactly as givenPath will later
    // return it.
    const QByteArrayView path(m_paths.constData() + start, m_paths.size() - start - 1);
    m_starts.append(start * 2 + (platform::isPlainPath(path) ? 1 : 0));
}

void MergeInputs::removeLast()
{
    // Halving drops the plain bit and gives the last path's start, so truncating there removes
    // both its bytes and its NUL.
    m_paths.truncate(m_starts.takeLast() / 2);
}

QUrl MergeInputs::location(qsizetype index) const
{
    // Appending asserts the location list is empty, so a list holds locations or paths; here the
    // index names a given location.
    if (!m_locations.isEmpty())
        return m_locations.at(index);
    return platform::fileLocation(givenPath(index).toByteArray());
}

} // namespace merge

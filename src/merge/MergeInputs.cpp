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
    m_starts.append(start * 2 + (plain ? 1 : 0));
    // One copy into the grown array: appending the path and its NUL as two pieces costs more.
    m_paths.resize(start + path.size() + 1);
    char* to = m_paths.data() + start;
    std::memcpy(to, path.data(), static_cast<std::size_t>(path.size()));
    to[path.size()] = '\0';
}

QByteArrayView MergeInputs::given(qsizetype index) const
{
    const qsizetype start = m_starts.at(index) / 2;
    const qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) / 2 : m_paths.size();
    return {m_paths.constData() + start, end - start - 1};
}

QUrl MergeInputs::location(qsizetype index) const
{
    if (!m_locations.isEmpty())
        return m_locations.at(index);
    return platform::fileLocation(given(index).toByteArray());
}

std::optional<QByteArrayView> MergeInputs::plainPath(qsizetype index) const
{
    if (!m_locations.isEmpty() || m_starts.at(index) % 2 == 0)
        return std::nullopt;
    return given(index);
}

} // namespace merge

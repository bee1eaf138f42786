// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeInputs.h"

#include "platform/Location.h"

namespace merge {

MergeInputs::MergeInputs(QList<QUrl> locations)
    : m_locations(std::move(locations))
{
}

void MergeInputs::appendPath(QByteArrayView path)
{
    Q_ASSERT(m_locations.isEmpty());
    m_starts.append(m_paths.size() * 2 + (platform::isPlainPath(path) ? 1 : 0));
    m_paths.append(path).append('\0');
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

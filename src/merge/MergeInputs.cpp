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
    m_starts.append(m_paths.size());
    m_paths.append(path).append('\0');
}

QByteArrayView MergeInputs::given(qsizetype index) const
{
    const qsizetype start = m_starts.at(index);
    const qsizetype end = index + 1 < m_starts.size() ? m_starts.at(index + 1) : m_paths.size();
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
    if (!m_locations.isEmpty())
        return std::nullopt;
    const QByteArrayView path = given(index);
    if (!platform::isPlainPath(path))
        return std::nullopt;
    return path;
}

} // namespace merge

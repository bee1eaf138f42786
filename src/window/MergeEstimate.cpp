// SPDX-License-Identifier: GPL-3.0-or-later
#include "window/MergeEstimate.h"

#include "merge/MergeSummary.h"
#include "platform/Location.h"

#include <QFileInfo>
#include <QWidget>

#include <utility>

namespace window {

MergeEstimate::MergeEstimate(const state::WindowState& state, QWidget& button)
    : QObject(&button)
    , m_state(state)
    , m_button(button)
{
    connect(&m_state, &state::WindowState::appended, this, &MergeEstimate::takeAppended);
    // A move keeps the same entries, and so the same total.
    connect(&m_state, &state::WindowState::moved, this, [this] { m_counted = true; });
    connect(&m_state, &state::WindowState::changed, this, &MergeEstimate::takeChange);
    recount();
    show();
}

void MergeEstimate::takeAppended(qsizetype first, qsizetype count)
{
    const QList<QUrl>& files = m_state.droppedFiles();
    for (qsizetype i = first; i < first + count; ++i)
        m_total += blockSize(files.at(i));
    m_counted = true;
}

void MergeEstimate::takeChange(state::WindowState::Field field)
{
    if (field != state::WindowState::Field::DroppedFiles)
        return;
    // Appends and moves are counted as they come; a removal or a new list is counted again.
    if (!std::exchange(m_counted, false))
        recount();
    show();
}

void MergeEstimate::recount()
{
    QHash<QUrl, qint64> known;
    known.reserve(m_state.droppedFiles().size());
    m_total = 0;
    for (const QUrl& file : m_state.droppedFiles()) {
        const auto found = known.constFind(file);
        const qint64 size = found != known.cend() ? *found : known.insert(file, blockSize(file)).value();
        m_total += size;
    }
    m_blockSizes = std::move(known);
}

// Only a regular file's size counts: anything else fails the merge, which says so when it runs.
qint64 MergeEstimate::blockSize(const QUrl& file)
{
    if (const auto known = m_blockSizes.constFind(file); known != m_blockSizes.cend())
        return *known;
    const QFileInfo info(platform::path(file));
    const qint64 size = merge::blockOverhead(file) + (info.isFile() ? info.size() : 0);
    m_blockSizes.insert(file, size);
    return size;
}

void MergeEstimate::show()
{
    const qsizetype count = m_state.droppedFiles().size();
    const QString text = count == 0 ? QString() : merge::mergeSummary(count, m_total);
    if (m_button.toolTip() == text)
        return;
    m_button.setToolTip(text);
    m_button.setAccessibleDescription(text);
}

} // namespace window

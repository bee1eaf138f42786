// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeOutput.h"

#include <algorithm>
#include <cstring>

namespace merge {

MergeOutput::MergeOutput(platform::FileHandle& file)
    : m_file(file)
    , m_buffer(std::make_unique_for_overwrite<char[]>(kCapacity))
{
}

std::optional<MergeWriteFailure> MergeOutput::append(QByteArrayView bytes, MergeStep step)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size == 0)
        return std::nullopt;
    if (size > kCapacity - m_used) {
        if (std::optional<MergeWriteFailure> failure = flush())
            return failure;
    }
    if (size > kCapacity)
        return writeWhole(bytes, {Piece{size, step}});
    std::memcpy(m_buffer.get() + m_used, bytes.data(), size);
    remember(m_used + size, step);
    return std::nullopt;
}

std::optional<MergeWriteFailure> MergeOutput::reserve(std::size_t size, std::span<char>& room)
{
    size = std::min(size, kCapacity);
    if (size > kCapacity - m_used) {
        if (std::optional<MergeWriteFailure> failure = flush())
            return failure;
    }
    room = {m_buffer.get() + m_used, size};
    return std::nullopt;
}

void MergeOutput::commit(std::size_t size, MergeStep step)
{
    if (size > 0)
        remember(m_used + std::min(size, kCapacity - m_used), step);
}

std::optional<MergeWriteFailure> MergeOutput::flush()
{
    const QByteArrayView gathered(m_buffer.get(), static_cast<qsizetype>(m_used));
    std::optional<MergeWriteFailure> failure = writeWhole(gathered, m_pieces);
    discard();
    if (!failure)
        m_file.startWriteback(kWritebackBatch);
    return failure;
}

void MergeOutput::discard()
{
    m_used = 0;
    m_pieces.clear();
}

void MergeOutput::remember(std::size_t end, MergeStep step)
{
    m_used = end;
    // Steps of one kind for one input, such as the reads of one file, make one piece.
    if (!m_pieces.empty() && m_pieces.back().step.input == step.input &&
        m_pieces.back().step.kind == step.kind)
        m_pieces.back().end = end;
    else
        m_pieces.push_back({end, step});
}

// Writes bytes that the pieces, in order, cover exactly. On a failure, the step is that of the
// piece holding the first byte that was not written.
std::optional<MergeWriteFailure> MergeOutput::writeWhole(QByteArrayView bytes,
                                                         const std::vector<Piece>& pieces)
{
    std::size_t written = 0;
    while (written < static_cast<std::size_t>(bytes.size())) {
        const platform::FileResult<std::size_t> count =
            m_file.writeSome(bytes.sliced(static_cast<qsizetype>(written)));
        if (!count) {
            const auto holding = std::find_if(pieces.begin(), pieces.end(),
                                              [written](const Piece& piece) { return piece.end > written; });
            return MergeWriteFailure{holding->step, count.error};
        }
        written += *count.value;
    }
    return std::nullopt;
}

} // namespace merge

// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeOutput.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

namespace merge {

namespace {

constexpr std::size_t kPage = 4096;

// Where the gathered bytes may start past the merged file's position modulo a page: the second
// where the first would read the step being copied at a slow distance.
constexpr std::size_t kPhases[] = {64, 128};

std::size_t pageOffset(std::uintptr_t address)
{
    return address % kPage;
}

// The distance, not the alignment, is what matters: some processors' string copy, which the
// kernel's copies run, goes several times slower when its destination is 1 to 31 bytes past its
// source.
bool slowDistance(std::uintptr_t destination, std::uintptr_t source)
{
    const std::size_t distance = pageOffset(destination - source);
    return distance >= 1 && distance <= 31;
}

} // namespace

void MergeOutput::PageAlignedDelete::operator()(char* bytes) const
{
    ::operator delete (bytes, std::align_val_t{kPage});
}

MergeOutput::MergeOutput(platform::FileHandle& file, off_t start, bool (*shortDistancesSlow)())
    : m_file(file)
    , m_shortDistancesSlow(shortDistancesSlow)
    , m_storage(static_cast<char*>(::operator new (kCapacity + kPage, std::align_val_t{kPage})))
    , m_position(start)
{
    place();
}

// Starts the buffer, which is empty, so that writing it out copies from 64 (or 128) bytes past the
// merged file's position, and the step being read, if any, is read to a distance that is not slow.
void MergeOutput::place()
{
    const auto position = static_cast<std::uintptr_t>(m_position);
    for (const std::size_t phase : kPhases) {
        m_buffer = m_storage.get() + pageOffset(position + phase);
        if (!m_reading || !slowDistance(pageOffset(position + phase), position - m_readingFrom))
            return;
    }
}

std::optional<MergeWriteFailure> MergeOutput::appendWritingOut(QByteArrayView bytes, MergeStep step)
{
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size == 0)
        return std::nullopt;
    if (std::optional<MergeWriteFailure> failure = flush())
        return failure;
    if (size > kCapacity) {
        m_position += static_cast<off_t>(size);
        return writeWhole(bytes, {Piece{size, step}});
    }
    std::memcpy(m_buffer + m_used, bytes.data(), size);
    remember(m_used + size, step);
    return std::nullopt;
}

std::optional<MergeWriteFailure> MergeOutput::reserve(std::size_t size, MergeStep step, std::span<char>& room)
{
    size = std::min(size, kCapacity);
    // A large read fills what is left of the buffer, so that it is written out whole.
    if (size > kCapacity - m_used && kCapacity - m_used >= kLeastRead)
        size = kCapacity - m_used;
    if (!m_reading || m_reading->input != step.input || m_reading->kind != step.kind) {
        m_reading = step;
        m_readingFrom = m_position + static_cast<off_t>(m_used);
    }
    // The bytes at the room's position come from this far into the step's source.
    const auto source = static_cast<std::uintptr_t>(m_position + static_cast<off_t>(m_used) - m_readingFrom);
    const bool slow = slowDistance(reinterpret_cast<std::uintptr_t>(m_buffer + m_used), source);
    if (size > kCapacity - m_used || (slow && m_used > 0)) {
        if (std::optional<MergeWriteFailure> failure = flush())
            return failure;
    } else if (slow) {
        place();
    }
    room = {m_buffer + m_used, size};
    return std::nullopt;
}

std::optional<MergeWriteFailure> MergeOutput::flush()
{
    const QByteArrayView gathered(m_buffer, static_cast<qsizetype>(m_used));
    std::optional<MergeWriteFailure> failure = writeWhole(gathered, m_pieces);
    m_position += static_cast<off_t>(m_used);
    discard();
    if (!failure)
        m_file.startWriteback(kWritebackBatch);
    return failure;
}

void MergeOutput::discard()
{
    m_used = 0;
    m_pieces.clear();
    place();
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

bool MergeOutput::movesStraight(platform::FileHandle& input, MergeStep step)
{
    if (!m_outputMoves) {
        if (m_file.movesThroughPipes())
            m_pipe = platform::KernelPipe::create(kPipeSize);
        // A user whose pipes hold much already gets small ones, which would take more calls than
        // reads do.
        if (m_pipe && m_pipe->capacity() < kCapacity)
            m_pipe.reset();
        m_outputMoves = m_pipe.has_value();
    }
    if (!*m_outputMoves)
        return false;
    if (m_movingInput != step.input) {
        m_movingInput = step.input;
        m_inputMoves = input.movesThroughPipes();
    }
    return m_inputMoves;
}

std::optional<MergeWriteFailure> MergeOutput::copyFrom(platform::FileHandle& input, std::size_t size,
                                                       MergeStep step, std::size_t& copied)
{
    copied = 0;
    const bool starting = !m_reading || m_reading->input != step.input || m_reading->kind != step.kind;
    const off_t from = starting ? m_position + static_cast<off_t>(m_used) : m_readingFrom;
    // The kernel copies the input's byte at offset n to the merged file's position from + n: every
    // byte at the same distance, which the step's start decides.
    if (size == 0 || (slowDistance(static_cast<std::uintptr_t>(from), 0) && m_shortDistancesSlow()) ||
        !movesStraight(input, step))
        return std::nullopt;
    if (std::optional<MergeWriteFailure> failure = flush())
        return failure;
    m_reading = step;
    m_readingFrom = from;

    const platform::FileResult<std::size_t> moved =
        input.moveInto(*m_pipe, std::min(size, m_pipe->capacity()));
    if (!moved || *moved.value == 0)
        return std::nullopt;
    std::size_t left = *moved.value;
    while (left > 0) {
        const platform::FileResult<std::size_t> written = m_file.moveFrom(*m_pipe, left);
        if (!written) {
            // The ordinary way tells whether the merged file takes no more bytes, or only not so.
            m_outputMoves = false;
            if (std::optional<MergeWriteFailure> failure = gatherFromPipe(left, step))
                return failure;
            break;
        }
        m_position += static_cast<off_t>(*written.value);
        left -= *written.value;
    }
    copied = *moved.value;
    m_file.startWriteback(kWritebackBatch);
    return std::nullopt;
}

// Takes the bytes the pipe still holds into the buffer, as if read from the step's input.
std::optional<MergeWriteFailure> MergeOutput::gatherFromPipe(std::size_t size, MergeStep step)
{
    while (size > 0) {
        std::span<char> room;
        if (std::optional<MergeWriteFailure> failure = reserve(size, step, room))
            return failure;
        const platform::FileResult<std::size_t> got = m_pipe->read(room);
        if (!got || *got.value == 0)
            return MergeWriteFailure{step, got ? platform::FileError::fromErrno(EIO) : got.error};
        commit(*got.value, step);
        size -= *got.value;
    }
    return std::nullopt;
}

} // namespace merge

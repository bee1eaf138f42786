// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/CopyDistance.h"
#include "platform/FileHandle.h"

#include <QByteArrayView>
#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace merge {

// A step of a merge that puts bytes into the merged file: one input's opening fence, its bytes, or
// its closing fence.
struct MergeStep {
    enum class Kind { Header, Data, Footer };

    qsizetype input = 0;
    Kind kind = Kind::Header;
};

// A write that failed, told as the step whose first byte could not be written.
struct MergeWriteFailure {
    MergeStep step;
    platform::FileError error;
};

// The merged file's bytes on their way out. The bytes of small steps are gathered in one buffer and
// written together, in order, when it is full or when asked. Every gathered byte is remembered as
// part of the step that made it, so a write that fails is the failure of the step whose byte it
// could not write, and the file then holds exactly the bytes before that one: the same bytes and
// the same failure as if every step had been written by itself.
//
// What is written is handed to storage as the merge goes on, a batch at a time, so the disk works
// while the merge reads on and the one flush at the end has little left to wait for.
//
// The gathered bytes start at an address placed against the merged file's position, so that no
// copy the kernel makes, into the buffer from an input or out of it into the merged file, has its
// destination 1 to 31 bytes past its source modulo a page (see place()); an input is copied
// straight from file to file (copyFrom()) only where its start in the merged file keeps it from
// that distance, or where this processor copies as fast there.
class MergeOutput final {
public:
    static constexpr std::size_t kCapacity = 256 * 1024;
    static constexpr off_t kWritebackBatch = 1 << 20;
    // The least room reserve() gives short of the size asked; with less left, the buffer is
    // written out first.
    static constexpr std::size_t kLeastRead = 32 * 1024;
    // The most copyFrom() moves at once: the largest pipe the system gives an ordinary user.
    static constexpr std::size_t kPipeSize = 1 << 20;
    // Inputs of this size or more are worth copying straight; smaller ones are better gathered
    // with the fences around them.
    static constexpr std::size_t kStraightFrom = 1 << 20;

    // Gathers for a file whose next byte written is at position `start`. shortDistancesSlow tells
    // whether the kernel copies slowly at 1 to 31 bytes (asked only when a straight copy would
    // run there).
    explicit MergeOutput(platform::FileHandle& file, off_t start = 0,
                         bool (*shortDistancesSlow)() = platform::shortCopyDistancesAreSlow);
    Q_DISABLE_COPY_MOVE(MergeOutput)

    // Adds a step's bytes after what is gathered, first writing out what is gathered when they do
    // not fit; bytes larger than the whole buffer are written at once. Each of many small files
    // appends twice, so the bytes that fit are gathered here, without a call.
    std::optional<MergeWriteFailure> append(QByteArrayView bytes, MergeStep step)
    {
        m_reading.reset();
        const auto size = static_cast<std::size_t>(bytes.size());
        if (size == 0 || size > kCapacity - m_used)
            return appendWritingOut(bytes, step);
        std::memcpy(m_buffer + m_used, bytes.data(), size);
        remember(m_used + size, step);
        return std::nullopt;
    }

    // Room for up to size bytes (at most kCapacity) of a step that reads into it, right after what
    // is gathered: what is left of the buffer when that is at least kLeastRead, else the buffer
    // after writing out what is gathered, which is also done when the room would start a step at a
    // distance from its source that the kernel copies slowly. commit() then takes what was put
    // there.
    std::optional<MergeWriteFailure> reserve(std::size_t size, MergeStep step, std::span<char>& room);
    void commit(std::size_t size, MergeStep step)
    {
        if (size > 0)
            remember(m_used + std::min(size, kCapacity - m_used), step);
    }

    std::optional<MergeWriteFailure> flush();

    // Forgets what is gathered without writing it.
    void discard();

    // Copies up to size bytes of a step from input, from its position on, straight into the merged
    // file after what is gathered, which is written out first: the kernel moves them through a
    // pipe, with one copy where a read and a write make two, at most the pipe's size per call.
    // `copied` says how many were copied: 0 when the bytes cannot be moved so (the input or the
    // merged file is no regular file on a local file system, or the step starts where its bytes
    // would be copied at a distance this processor copies slowly), and when the input gave none, at
    // its end or on an error; reads from where this left off then tell which.
    std::optional<MergeWriteFailure> copyFrom(platform::FileHandle& input, std::size_t size, MergeStep step,
                                              std::size_t& copied);

private:
    struct Piece {
        std::size_t end = 0; // one past the piece's last byte in the buffer
        MergeStep step;
    };

    struct PageAlignedDelete {
        void operator()(char* bytes) const;
    };

    void place();
    // append() of bytes that do not fit in what is left of the buffer, or of none.
    std::optional<MergeWriteFailure> appendWritingOut(QByteArrayView bytes, MergeStep step);
    void remember(std::size_t end, MergeStep step)
    {
        m_used = end;
        // Steps of one kind for one input, such as the reads of one file, make one piece.
        if (!m_pieces.empty() && m_pieces.back().step.input == step.input &&
            m_pieces.back().step.kind == step.kind)
            m_pieces.back().end = end;
        else
            m_pieces.push_back({end, step});
    }
    std::optional<MergeWriteFailure> writeWhole(QByteArrayView bytes, const std::vector<Piece>& pieces);

    platform::FileHandle& m_file;
    bool (*m_shortDistancesSlow)();
    std::unique_ptr<char[], PageAlignedDelete> m_storage;
    // Where the gathered bytes start in m_storage, and the merged file's position of the first.
    char* m_buffer = nullptr;
    off_t m_position = 0;
    std::size_t m_used = 0;
    std::vector<Piece> m_pieces;
    // The step that reads into the buffer now, and the merged file's position of its first byte.
    std::optional<MergeStep> m_reading;
    off_t m_readingFrom = 0;

    bool movesStraight(platform::FileHandle& input, MergeStep step);
    std::optional<MergeWriteFailure> gatherFromPipe(std::size_t size, MergeStep step);

    // The pipe copyFrom() moves bytes through, made when first needed; whether the merged file can
    // take bytes so; the input last asked about and whether its bytes can be moved.
    std::optional<platform::KernelPipe> m_pipe;
    std::optional<bool> m_outputMoves;
    std::optional<qsizetype> m_movingInput;
    bool m_inputMoves = false;
};

} // namespace merge

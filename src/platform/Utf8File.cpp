// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8File.h"

#include "platform/FileHandle.h"

#include <QByteArrayView>
#include <QFile>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <span>
#include <system_error>
#include <thread>

namespace platform {

namespace {

// Read and checked a piece at a time, so each piece is checked while it is still in the cache.
constexpr qsizetype kPieceSize = 256 * 1024;

// From this size on, a file that can be held against writers is copied on a thread of its own after
// the check; a smaller one is read and checked in one pass, in a few milliseconds.
constexpr qsizetype kReadInBackgroundFrom = 1024 * 1024;

// The reading thread asks for this much at a time, and looks between pieces whether it is still
// wanted.
constexpr qsizetype kCopyPieceSize = 4 * 1024 * 1024;

// Asks for the array's memory in huge pages where the system hands them out on request. Filling a
// large array is otherwise mostly page faults, one per 4 KiB: on a virtual machine a 1 GiB file took
// 6 s to read that way and 0.2 s in 2 MiB pages. Only whole huge pages inside the array are asked
// for; the bytes stay the same either way.
void preferHugePages(QByteArray& bytes)
{
    constexpr std::uintptr_t kHuge = 2 * 1024 * 1024;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const std::uintptr_t first = (start + kHuge - 1) & ~(kHuge - 1);
    const std::uintptr_t end = (start + static_cast<std::uintptr_t>(bytes.size())) & ~(kHuge - 1);
    if (end > first)
        ::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE); // advice only
}

// How many bytes the sequence that starts with this byte has; an invalid lead counts as four, so
// that it is carried no further than a valid one would be before it is checked (and refused).
int sequenceLength(unsigned char lead)
{
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// Checks text that arrives in pieces, with Qt's strict check. A sequence cut by a piece's end is
// carried over and checked once the rest of it has arrived.
class Utf8Checker final {
public:
    bool check(QByteArrayView piece)
    {
        if (m_carried > 0) {
            const qsizetype taken = std::min<qsizetype>(m_length - m_carried, piece.size());
            std::memcpy(m_sequence + m_carried, piece.data(), std::size_t(taken));
            m_carried += taken;
            piece = piece.sliced(taken);
            if (m_carried < m_length)
                return true;
            if (!QByteArrayView(m_sequence, m_length).isValidUtf8())
                return false;
            m_carried = 0;
        }
        const qsizetype whole = wholeSequencesEnd(piece);
        if (!piece.first(whole).isValidUtf8())
            return false;
        m_carried = piece.size() - whole;
        if (m_carried > 0) {
            std::memcpy(m_sequence, piece.data() + whole, std::size_t(m_carried));
            m_length = sequenceLength(static_cast<unsigned char>(m_sequence[0]));
        }
        return true;
    }

    // Whether the text ended on a whole sequence.
    bool isWhole() const { return m_carried == 0; }

private:
    // Where the whole sequences of the piece end: at its end, or at the lead byte of a last
    // sequence that the end cuts off.
    static qsizetype wholeSequencesEnd(QByteArrayView piece)
    {
        const qsizetype end = piece.size();
        if (end == 0)
            return 0;
        qsizetype lead = end - 1;
        while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(piece[lead]) & 0xc0) == 0x80)
            --lead;
        return end - lead < sequenceLength(static_cast<unsigned char>(piece[lead])) ? lead : end;
    }

    char m_sequence[4] = {};
    qsizetype m_carried = 0;
    qsizetype m_length = 0;
};

// Reads the file into one array of its size (growing it if the file grows meanwhile), checking each
// piece as it arrives.
std::optional<QByteArray> readAndCheck(FileHandle& file)
{
    // Room for the file as it is now and one byte more, so the read that finds its end needs no
    // more room.
    QByteArray bytes;
    const qsizetype expected = static_cast<qsizetype>(file.sizeAtOpening().value_or(0)) + 1;
    bytes.reserve(expected); // exactly this much: growing to it would allocate twice as much
    bytes.resize(expected);
    preferHugePages(bytes);
    Utf8Checker checker;
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            bytes.resize(bytes.size() + std::max(bytes.size() / 2, kPieceSize));
            preferHugePages(bytes);
        }
        const qsizetype room = std::min(kPieceSize, bytes.size() - filled);
        const FileResult<std::size_t> read =
            file.read(std::span<char>(bytes.data() + filled, std::size_t(room)));
        if (!read)
            return std::nullopt;
        if (*read.value == 0)
            break;
        const auto count = static_cast<qsizetype>(*read.value);
        if (!checker.check(QByteArrayView(bytes.constData() + filled, count)))
            return std::nullopt;
        filled += count;
    }
    if (!checker.isWhole())
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

// Reads the file to its end through one small buffer; its size when all of it is valid UTF-8.
std::optional<qsizetype> checkedSize(FileHandle& file)
{
    QByteArray piece(kPieceSize, Qt::Uninitialized);
    Utf8Checker checker;
    qsizetype size = 0;
    for (;;) {
        const FileResult<std::size_t> read =
            file.read(std::span<char>(piece.data(), std::size_t(kPieceSize)));
        if (!read)
            return std::nullopt;
        if (*read.value == 0)
            break;
        const auto count = static_cast<qsizetype>(*read.value);
        if (!checker.check(QByteArrayView(piece.constData(), count)))
            return std::nullopt;
        size += count;
    }
    if (!checker.isWhole())
        return std::nullopt;
    return size;
}

} // namespace

// The bytes of a text, and the thread that may still be reading them. Only the thread writes
// `bytes`, and only until it ends; bytes() reads them once it has ended.
struct Utf8Text::Reading {
    qsizetype size = 0;
    QByteArray bytes;
    std::atomic<bool> complete = false;
    std::atomic<bool> unwanted = false;
    FileHandle file; // held against writers until the copy is done
    std::mutex joining;
    std::thread thread;

    ~Reading()
    {
        unwanted = true; // the text is let go: the thread stops at its next piece
        wait();
    }

    void wait()
    {
        const std::lock_guard lock(joining);
        if (thread.joinable())
            thread.join();
    }

    // On the reading thread: the file from its start, `size` bytes, into new memory. The handle
    // is closed at the end, and with it the hold on the file.
    void copy()
    {
        try {
            QByteArray arriving(size, Qt::Uninitialized);
            preferHugePages(arriving);
            qsizetype filled = 0;
            while (filled < size && !unwanted) {
                const qsizetype room = std::min(kCopyPieceSize, size - filled);
                const FileResult<std::size_t> read =
                    file.readAt(std::span<char>(arriving.data() + filled, std::size_t(room)), off_t(filled));
                if (!read || *read.value == 0)
                    break;
                filled += static_cast<qsizetype>(*read.value);
            }
            if (filled == size)
                bytes = std::move(arriving);
        } catch (const std::bad_alloc&) {
            // No memory for the text: it stays empty, as for a read that fails.
        }
        file.close();
        complete = true;
    }
};

Utf8Text::Utf8Text(QByteArray bytes)
    : m_reading(std::make_shared<Reading>())
{
    m_reading->size = bytes.size();
    m_reading->bytes = std::move(bytes);
    m_reading->complete = true;
}

Utf8Text::Utf8Text(std::shared_ptr<Reading> reading)
    : m_reading(std::move(reading))
{
}

QByteArray Utf8Text::bytes() const
{
    m_reading->wait();
    return m_reading->bytes;
}

bool Utf8Text::isComplete() const
{
    return m_reading->complete;
}

std::optional<Utf8Text> readUtf8File(const QString& path)
{
    FileResult<FileHandle> opened = FileHandle::forReading(QFile::encodeName(path));
    if (!opened)
        return std::nullopt;
    FileHandle file = std::move(*opened.value);

    if (file.sizeAtOpening().value_or(0) < std::size_t(kReadInBackgroundFrom) || !file.holdAgainstWriters()) {
        std::optional<QByteArray> bytes = readAndCheck(file);
        if (!bytes)
            return std::nullopt;
        return Utf8Text(std::move(*bytes));
    }

    // Held from before the check to the end of the copy: what is copied is what was checked.
    const std::optional<qsizetype> size = checkedSize(file);
    if (!size)
        return std::nullopt;
    auto reading = std::make_shared<Utf8Text::Reading>();
    reading->size = *size;
    reading->file = std::move(file);
    try {
        reading->thread = std::thread([target = reading.get()] { target->copy(); });
    } catch (const std::system_error&) {
        reading->copy(); // no thread to be had: the copy is made here, before the text is handed out
    }
    return Utf8Text(std::move(reading));
}

} // namespace platform

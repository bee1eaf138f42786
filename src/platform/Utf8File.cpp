// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8File.h"

#include "platform/AvailableMemory.h"
#include "platform/FileHandle.h"

#include <QByteArrayView>
#include <QFile>

#include <sys/mman.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <future>
#include <new>
#include <span>
#include <stop_token>
#include <system_error>
#include <thread>
#include <variant>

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

// How one run of reading ended.
enum class ReadEnd { End, Full, Failed, NotUtf8, Stopped };

// The one read loop: the file from `filled` on into `into`, a piece at a time, each piece checked as
// it arrives when there is a checker, until the end of the file or of `into`. `filled` counts the
// bytes read so far; `keep` is false for a check that reads through the same small buffer again and
// again.
ReadEnd readInto(const FileHandle& file, std::span<char> into, qsizetype& filled, qsizetype pieceSize,
                 Utf8Checker* checker, bool keep = true, std::stop_token stop = {})
{
    for (;;) {
        const qsizetype at = keep ? filled : 0;
        if (at == qsizetype(into.size()))
            return ReadEnd::Full;
        if (stop.stop_requested())
            return ReadEnd::Stopped;
        const qsizetype room = std::min(pieceSize, qsizetype(into.size()) - at);
        const FileResult<std::size_t> read =
            file.readAt(into.subspan(std::size_t(at), std::size_t(room)), off_t(filled));
        if (!read)
            return ReadEnd::Failed;
        if (*read.value == 0)
            return checker && !checker->isWhole() ? ReadEnd::NotUtf8 : ReadEnd::End;
        const auto count = static_cast<qsizetype>(*read.value);
        if (checker && !checker->check(QByteArrayView(into.data() + at, count)))
            return ReadEnd::NotUtf8;
        filled += count;
    }
}

Utf8Failure failureOf(ReadEnd reading)
{
    return reading == ReadEnd::NotUtf8 ? Utf8Failure::NotUtf8 : Utf8Failure::Unreadable;
}

// Reads the file into one array of its size (growing it if the file grows meanwhile), checking each
// piece as it arrives.
Utf8Read readAndCheck(const FileHandle& file)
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
        const ReadEnd reading = readInto(file, std::span<char>(bytes.data(), std::size_t(bytes.size())),
                                         filled, kPieceSize, &checker);
        if (reading == ReadEnd::End)
            break;
        if (reading != ReadEnd::Full)
            return {.text = std::nullopt, .failure = failureOf(reading)};
        bytes.resize(bytes.size() + std::max(bytes.size() / 2, kPieceSize));
        preferHugePages(bytes);
    }
    bytes.truncate(filled);
    return {.text = Utf8Text(std::move(bytes))};
}

// Reads the file to its end through one small buffer; its size when all of it is valid UTF-8.
std::variant<qsizetype, Utf8Failure> checkedSize(const FileHandle& file)
{
    QByteArray piece(kPieceSize, Qt::Uninitialized);
    Utf8Checker checker;
    qsizetype size = 0;
    const ReadEnd reading = readInto(file, std::span<char>(piece.data(), std::size_t(piece.size())), size,
                                     kPieceSize, &checker, false);
    if (reading != ReadEnd::End)
        return failureOf(reading);
    return size;
}

// The file from its start, `size` bytes, into new memory; nothing when it cannot all be read, when
// there is no memory for it, or when the text is let go first.
std::optional<QByteArray> copied(const FileHandle& file, qsizetype size, std::stop_token stop)
{
    try {
        QByteArray arriving(size, Qt::Uninitialized);
        preferHugePages(arriving);
        qsizetype filled = 0;
        const ReadEnd reading = readInto(file, std::span<char>(arriving.data(), std::size_t(size)), filled,
                                         kCopyPieceSize, nullptr, true, std::move(stop));
        if (reading == ReadEnd::Full)
            return arriving;
    } catch (const std::bad_alloc&) {
        // No memory for the text: as for a read that fails.
    }
    return std::nullopt;
}

// Whether a text of this many bytes fits the memory left, with room to spare for the rest of the
// program's work.
bool fitsInMemory(std::uint64_t size)
{
    constexpr std::uint64_t kSpare = 64 * 1024 * 1024;
    const std::optional<std::uint64_t> available = availableMemory();
    return !available || size + kSpare <= *available;
}

} // namespace

// The bytes of a text, as they are or as they will be once the reading thread has copied them. The
// thread is stopped and joined first when the text is let go, and closes the file, and with it the
// hold on it, when its copy is done.
struct Utf8Text::Reading {
    std::shared_future<std::optional<QByteArray>> bytes;
    std::jthread thread;
};

Utf8Text::Utf8Text(QByteArray bytes)
    : m_reading(std::make_shared<Reading>())
{
    std::promise<std::optional<QByteArray>> ready;
    ready.set_value(std::move(bytes));
    m_reading->bytes = ready.get_future().share();
}

Utf8Text::Utf8Text(std::shared_ptr<Reading> reading)
    : m_reading(std::move(reading))
{
}

QByteArray Utf8Text::bytes() const
{
    return m_reading->bytes.get().value_or(QByteArray());
}

bool Utf8Text::isComplete() const
{
    return m_reading->bytes.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

bool Utf8Text::isWhole() const
{
    return m_reading->bytes.get().has_value();
}

Utf8Read readUtf8File(const QString& path)
{
    FileResult<FileHandle> opened = FileHandle::forReading(QFile::encodeName(path));
    if (!opened)
        return {.text = std::nullopt, .failure = Utf8Failure::Unreadable};
    FileHandle file = std::move(*opened.value);
    if (!fitsInMemory(file.sizeAtOpening().value_or(0)))
        return {.text = std::nullopt, .failure = Utf8Failure::TooLarge};

    if (file.sizeAtOpening().value_or(0) < std::size_t(kReadInBackgroundFrom) || !file.holdAgainstWriters())
        return readAndCheck(file);

    // Held from before the check to the end of the copy: what is copied is what was checked.
    const std::variant<qsizetype, Utf8Failure> size = checkedSize(file);
    if (const auto* failure = std::get_if<Utf8Failure>(&size))
        return {.text = std::nullopt, .failure = *failure};
    auto reading = std::make_shared<Utf8Text::Reading>();
    using Copy = std::packaged_task<std::optional<QByteArray>(std::stop_token)>;
    auto copy = std::make_shared<Copy>(
        [file = std::move(file), size = std::get<qsizetype>(size)](std::stop_token stop) mutable {
            std::optional<QByteArray> bytes = copied(file, size, std::move(stop));
            file.close();
            return bytes;
        });
    reading->bytes = copy->get_future().share();
    try {
        reading->thread = std::jthread([copy](std::stop_token stop) { (*copy)(std::move(stop)); });
    } catch (const std::system_error&) {
        (*copy)(
            std::stop_token()); // no thread to be had: the copy is made here, before the text is handed out
    }
    return {.text = Utf8Text(std::move(reading))};
}

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8File.h"

#include "platform/AvailableMemory.h"
#include "platform/FileHandle.h"

#include <QByteArrayView>
#include <QFile>

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace platform {

namespace {

// Read and checked a piece at a time, so each piece is checked while it is still in the cache.
constexpr qsizetype kPieceSize = 256 * 1024;

// From this size on, the file is held against writers while it is read, where it can be.
constexpr qsizetype kHoldFrom = 1024 * 1024;

// A file that can be held against writers is read in slices of at least this size, one thread to a
// slice; a smaller one is read and checked in one pass, in a few milliseconds.
constexpr qsizetype kSliceSizeFrom = 16 * 1024 * 1024;

// At most this many slices (threads) at once, each a core taken from the rest of the desktop for a
// moment: four read a cached gigabyte into fresh memory in about 0.12 s where one took 0.35-1.4 s.
constexpr unsigned kMostSlices = 4;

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

    // How many bytes of a sequence cut off at the end are still waiting for the rest of it.
    qsizetype carried() const { return m_carried; }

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
enum class ReadEnd { End, Full, Failed, NotUtf8 };

// The file from `filled` on into `into`, a piece at a time, each piece checked as it arrives, until
// the end of the file or of `into`. `filled` counts the bytes read so far.
ReadEnd readInto(const FileHandle& file, std::span<char> into, qsizetype& filled, Utf8Checker& checker)
{
    for (;;) {
        if (filled == qsizetype(into.size()))
            return ReadEnd::Full;
        const qsizetype room = std::min(kPieceSize, qsizetype(into.size()) - filled);
        const FileResult<std::size_t> read =
            file.readAt(into.subspan(std::size_t(filled), std::size_t(room)), off_t(filled));
        if (!read)
            return ReadEnd::Failed;
        if (*read.value == 0)
            return checker.isWhole() ? ReadEnd::End : ReadEnd::NotUtf8;
        const auto count = static_cast<qsizetype>(*read.value);
        if (!checker.check(QByteArrayView(into.data() + filled, count)))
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
        const ReadEnd reading =
            readInto(file, std::span<char>(bytes.data(), std::size_t(bytes.size())), filled, checker);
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

// One slice of a file being read by several threads: its bytes from `begin` to `end` read into place
// and checked, all but the continuation bytes it starts with (`skipped`) and a sequence its end cuts
// off (`carried`), which the slices on either side share and are checked once all are in.
struct Slice {
    qsizetype begin = 0;
    qsizetype end = 0;
    ReadEnd reading = ReadEnd::Failed;
    qsizetype skipped = 0;
    qsizetype carried = 0;
};

void readSlice(const FileHandle& file, char* bytes, Slice& slice)
{
    Utf8Checker checker;
    qsizetype filled = slice.begin;
    bool first = slice.begin > 0;
    for (;;) {
        if (filled == slice.end) {
            slice.reading = ReadEnd::Full;
            break;
        }
        const qsizetype room = std::min(kPieceSize, slice.end - filled);
        const FileResult<std::size_t> read =
            file.readAt(std::span<char>(bytes + filled, std::size_t(room)), off_t(filled));
        if (!read || *read.value == 0) {
            slice.reading = ReadEnd::Failed; // the file is held: it cannot have become shorter
            return;
        }
        QByteArrayView piece(bytes + filled, qsizetype(*read.value));
        filled += piece.size();
        if (first) {
            // The end of a sequence that the slice before began. More than three continuation bytes
            // in a row are no sequence at all.
            qsizetype taken = 0;
            while (taken < piece.size() && slice.skipped < 4 &&
                   (static_cast<unsigned char>(piece[taken]) & 0xc0) == 0x80) {
                ++taken;
                ++slice.skipped;
            }
            if (slice.skipped == 4) {
                slice.reading = ReadEnd::NotUtf8;
                return;
            }
            piece = piece.sliced(taken);
            first = piece.isEmpty(); // a read that brought nothing else: the next one may bring more
        }
        if (!checker.check(piece)) {
            slice.reading = ReadEnd::NotUtf8;
            return;
        }
    }
    slice.carried = checker.carried();
}

// A file held against writers, `size` bytes, read into one array of that size by several threads at
// once, each checking its slice while it is still in the cache. Filling fresh memory is most of the
// time a large read takes (on a virtual machine each page is backed by the host when it is first
// written), and it goes about as many times faster as there are threads, up to kMostSlices.
Utf8Read readInSlices(const FileHandle& file, qsizetype size)
{
    QByteArray bytes;
    try {
        bytes = QByteArray(size, Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return {.text = std::nullopt, .failure = Utf8Failure::TooLarge};
    }
    preferHugePages(bytes);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const auto count = static_cast<qsizetype>(
        std::max<qsizetype>(1, std::min<qsizetype>({size / kSliceSizeFrom, cores, kMostSlices})));
    std::vector<Slice> slices(static_cast<std::size_t>(count));
    for (qsizetype k = 0; k < count; ++k) {
        slices[std::size_t(k)].begin = size / count * k;
        slices[std::size_t(k)].end = k + 1 == count ? size : size / count * (k + 1);
    }
    {
        std::vector<std::jthread> threads;
        for (Slice& slice : slices) {
            if (&slice == &slices.back()) {
                readSlice(file, bytes.data(), slice); // the last one here, while the others run
                break;
            }
            try {
                threads.emplace_back([&file, &bytes, &slice] { readSlice(file, bytes.data(), slice); });
            } catch (const std::system_error&) {
                readSlice(file, bytes.data(), slice); // no thread to be had: read here
            }
        }
    } // the threads are joined here
    for (std::size_t k = 0; k < slices.size(); ++k) {
        if (slices[k].reading != ReadEnd::Full)
            return {.text = std::nullopt, .failure = failureOf(slices[k].reading)};
        // Where two slices meet: the sequence that the first's end cut off and the second's first
        // bytes complete, checked whole; at the end of the file nothing may be left cut off.
        const qsizetype skipped = k + 1 < slices.size() ? slices[k + 1].skipped : 0;
        const QByteArrayView meeting(bytes.constData() + slices[k].end - slices[k].carried,
                                     slices[k].carried + skipped);
        if (!meeting.isValidUtf8())
            return {.text = std::nullopt, .failure = Utf8Failure::NotUtf8};
    }
    // Nothing after the size it had: the read that finds the end.
    char after = 0;
    const FileResult<std::size_t> end = file.readAt(std::span<char>(&after, 1), off_t(size));
    if (!end || *end.value != 0)
        return {.text = std::nullopt, .failure = Utf8Failure::Unreadable};
    return {.text = Utf8Text(std::move(bytes))};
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

Utf8Text::Utf8Text(QByteArray bytes)
    : m_bytes(std::move(bytes))
{
}

Utf8Read readUtf8File(const QString& path)
{
    FileResult<FileHandle> opened = FileHandle::forReading(QFile::encodeName(path));
    if (!opened)
        return {.text = std::nullopt, .failure = Utf8Failure::Unreadable};
    FileHandle file = std::move(*opened.value);
    if (!fitsInMemory(file.sizeAtOpening().value_or(0)))
        return {.text = std::nullopt, .failure = Utf8Failure::TooLarge};

    // Held against writers while it is read, where it can be: what is read is then one version of
    // the file, of the size it had when it was opened, and several threads can read it at once.
    const auto size = static_cast<qsizetype>(file.sizeAtOpening().value_or(0));
    if (size < kHoldFrom || !file.holdAgainstWriters())
        return readAndCheck(file);
    if (size < 2 * kSliceSizeFrom)
        return readAndCheck(file);
    return readInSlices(file, size);
}

} // namespace platform

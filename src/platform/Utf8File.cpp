// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8File.h"

#include "platform/FileHandle.h"

#include <QByteArrayView>
#include <QFile>

#include <sys/mman.h>

#include <cstdint>
#include <span>

namespace platform {

namespace {

// Read and checked a piece at a time, so each piece is checked while it is still in the cache.
constexpr qsizetype kPieceSize = 256 * 1024;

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

// Where the whole sequences among bytes[begin, end) end: end itself, or the lead byte of a last
// sequence that end cuts off, which is checked once the rest of it has been read. begin is always
// the start of a sequence.
qsizetype wholeSequencesEnd(const char* bytes, qsizetype begin, qsizetype end)
{
    if (end == begin)
        return end;
    qsizetype lead = end - 1;
    while (lead > begin && end - lead < 4 && (static_cast<unsigned char>(bytes[lead]) & 0xc0) == 0x80)
        --lead;
    const auto first = static_cast<unsigned char>(bytes[lead]);
    const qsizetype length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
    return end - lead < length ? lead : end;
}

} // namespace

std::optional<QByteArray> readUtf8File(const QString& path)
{
    FileResult<FileHandle> opened = FileHandle::forReading(QFile::encodeName(path));
    if (!opened)
        return std::nullopt;
    FileHandle file = std::move(*opened.value);

    // Room for the file as it is now and one byte more, so the read that finds its end needs no
    // more room; a file that grows while it is read is read to its new end.
    QByteArray bytes;
    const qsizetype expected = static_cast<qsizetype>(file.sizeAtOpening().value_or(0)) + 1;
    bytes.reserve(expected); // exactly this much: growing to it would allocate twice as much
    bytes.resize(expected);
    preferHugePages(bytes);
    qsizetype filled = 0;
    qsizetype checked = 0;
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
        filled += static_cast<qsizetype>(*read.value);
        const qsizetype whole = wholeSequencesEnd(bytes.constData(), checked, filled);
        if (!QByteArrayView(bytes.constData() + checked, whole - checked).isValidUtf8())
            return std::nullopt;
        checked = whole;
    }
    // What is left is a sequence cut off at the end of the file, or nothing.
    if (!QByteArrayView(bytes.constData() + checked, filled - checked).isValidUtf8())
        return std::nullopt;
    bytes.truncate(filled);
    return bytes;
}

} // namespace platform

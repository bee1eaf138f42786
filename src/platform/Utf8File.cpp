// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Utf8File.h"

#include <QFile>
#include <QStringDecoder>

#include <cstring>
#include <vector>

namespace platform {

std::optional<QString> readUtf8File(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return std::nullopt;
    // Read a piece at a time and decoded straight into the text, so a large merged file costs its
    // text and one piece, not its text and all its bytes. Stateless: a sequence cut off at the end
    // of the file counts as invalid, like any other; each piece ends where a sequence does, and an
    // unfinished one goes on to the next piece. A byte order mark is text like the rest.
    constexpr qsizetype kPieceSize = 1024 * 1024;
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString text(static_cast<qsizetype>(file.size()), Qt::Uninitialized); // one UTF-16 unit per byte at most
    QChar* out = text.data();
    const QChar* const limit = text.constData() + text.size();
    std::vector<char> piece(kPieceSize + 4);
    qsizetype carried = 0;
    for (;;) {
        const qint64 read = file.read(piece.data() + carried, kPieceSize);
        if (read < 0)
            return std::nullopt;
        const qsizetype filled = carried + static_cast<qsizetype>(read);
        qsizetype end = filled;
        if (read > 0) {
            // Back up to the lead byte of the last sequence and keep it back when it is unfinished.
            qsizetype lead = end - 1;
            while (lead > 0 && end - lead < 4 && (static_cast<unsigned char>(piece[lead]) & 0xc0) == 0x80)
                --lead;
            const auto first = static_cast<unsigned char>(piece[lead]);
            const qsizetype length = first >= 0xf0 ? 4 : first >= 0xe0 ? 3 : first >= 0xc0 ? 2 : 1;
            if (end - lead < length)
                end = lead;
        }
        if (limit - out < end) // the file grew while it was read
            return std::nullopt;
        out = decoder.appendToBuffer(out, QByteArrayView(piece.data(), end));
        if (decoder.hasError())
            return std::nullopt;
        carried = filled - end;
        std::memmove(piece.data(), piece.data() + end, static_cast<size_t>(carried));
        if (read == 0)
            break;
    }
    text.truncate(out - text.constData());
    return text;
}

} // namespace platform

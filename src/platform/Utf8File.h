// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

struct Utf8Read;

// A file's bytes, found to be valid UTF-8, held once as those bytes. Copies share them. A text is
// whole when it is handed out: a large file is read into place and checked by several threads at
// once, while it is held against writers.
class Utf8Text final {
public:
    explicit Utf8Text(QByteArray bytes);

    // All the bytes.
    QByteArray bytes() const { return m_bytes; }

private:
    QByteArray m_bytes;
};

// Why a file's text could not be had.
enum class Utf8Failure {
    NotUtf8,    // a byte of it does not belong to valid UTF-8
    TooLarge,   // it would not fit the memory this process has left
    Unreadable, // it cannot be opened or read to its end, or its copy failed
};

struct Utf8Read {
    std::optional<Utf8Text> text;
    Utf8Failure failure = Utf8Failure::Unreadable; // when there is no text
};

// A whole file's text when every byte of it belongs to valid UTF-8 (a byte order mark and NUL
// bytes are text like the rest); nothing when the file cannot be opened or read to its end, or
// when a sequence in it is malformed, overlong, an encoded surrogate, beyond U+10FFFF or cut off at
// the end. A named pipe or device is refused before anything is read from it. Nothing is decoded
// or copied beside the bytes. A file larger than the memory left (availableMemory(), with room to
// spare) is refused before anything is read from it.
Utf8Read readUtf8File(const QString& path);

} // namespace platform

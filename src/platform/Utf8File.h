// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

namespace platform {

struct Utf8Read;

// A file's bytes, found to be valid UTF-8, held once as those bytes. Copies share them.
//
// A large file's bytes may still be arriving when the text is handed out: they are checked in a
// first pass through a small buffer, then read into memory on a thread of their own while the file
// is held against writers, so nothing can change between the check and the copy. Filling fresh
// memory is the slow part of reading a large file; this way only the check is waited for.
class Utf8Text final {
public:
    explicit Utf8Text(QByteArray bytes);

    // All the bytes, waiting for the reading thread if it still runs. Empty in the two cases where
    // that thread could not copy a file that was read to its end a moment before: a failing disk,
    // or no memory left for the copy.
    QByteArray bytes() const;

    // Whether bytes() returns at once.
    bool isComplete() const;

    // Whether all the bytes arrived, waiting for the reading thread if it still runs.
    bool isWhole() const;

private:
    struct Reading;
    explicit Utf8Text(std::shared_ptr<Reading> reading);
    std::shared_ptr<Reading> m_reading;

    friend Utf8Read readUtf8File(const QString& path);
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

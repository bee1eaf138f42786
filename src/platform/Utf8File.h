// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace platform {

// A whole file's bytes when every one of them belongs to valid UTF-8 (a byte order mark and NUL
// bytes are text like the rest); nothing when the file cannot be opened or read to its end, or
// when a sequence in it is malformed, overlong, an encoded surrogate, beyond U+10FFFF or cut off at
// the end. A named pipe or device is refused before anything is read from it. The bytes are held
// once: each piece is checked as it arrives, so nothing is decoded or copied beside them.
std::optional<QByteArray> readUtf8File(const QString& path);

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

namespace support {

// Writes all of bytes to an open file or pipe, going on after interrupted and partial writes; false
// if it stopped short.
bool writeAll(int fd, const QByteArray& bytes);

// Writes bytes to the file at this path (its exact bytes, or a name as QFile would encode it),
// creating or emptying it; false if the file cannot be written in full.
bool writeFile(const QByteArray& path, const QByteArray& bytes);
bool writeFile(const QString& path, const QByteArray& bytes);

// The whole content of the file at this path, or "<unreadable>" when it cannot be opened or read,
// so that a comparison shows why it failed.
QByteArray readAll(const QByteArray& path);
QByteArray readAll(const QString& path);

// The SHA-256 of every regular file below a folder, by its exact byte path; directory entries are
// walked with readdir so names that are not UTF-8 are seen as the bytes they are.
QMap<QByteArray, QByteArray> checksums(const QByteArray& folder);

} // namespace support

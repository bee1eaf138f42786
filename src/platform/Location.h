// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <optional>

// File locations are QUrls holding absolute local file URLs.
namespace platform {

// The last path component: the name shown to the user.
QString lastPathComponent(const QUrl& location);

// The text after the last dot of the last path component, or empty when there is none.
// A name whose only dot is its first character (".gitignore") has no extension.
QString pathExtension(const QUrl& location);

// Whether the URL is a file URL of this machine: without a host, or with "localhost".
bool namesLocalFile(const QUrl& location);

// The location's path in the local file system; empty for a URL that names no file of this
// machine (another scheme, a host other than "localhost", or a path that is not absolute).
QString path(const QUrl& location);

// The path that name leads to from folder, as the kernel resolves it: name itself when it is
// absolute or no folder is known, otherwise folder, a "/" unless it ends in one, and name. "." and
// ".." are left for the system, since "link/.." is the folder above the link's target.
QByteArray joinedPath(const QByteArray& folder, const QByteArray& name);
// The same path, put after the bytes already in `to` and followed by a NUL, so that the system can
// be handed it where it lies.
void appendJoinedPath(QByteArray& to, QByteArrayView folder, QByteArrayView name);

// The file location of a path taken byte for byte: a name that is not UTF-8 stays that name.
QUrl fileLocation(const QByteArray& path);

// Whether a path is plain: absolute, and ASCII alone, without a NUL. The file location of a plain path
// names exactly its bytes: its path, last component and extension are its bytes read as Latin-1,
// and can be had from them without making the location.
bool isPlainPath(QByteArrayView path);

// lastPathComponent() and pathExtension() of a plain path's file location, from its bytes.
QByteArrayView plainLastPathComponent(QByteArrayView plainPath);
QByteArrayView plainPathExtension(QByteArrayView plainPath);

// A URL from the bytes of its encoded form, or nothing when the bytes form no URL. Bytes beyond
// ASCII are taken as the bytes they are, never re-read as text; a file URL whose name would hold
// a NUL or a "/", or whose path is not absolute, names no file and yields nothing.
std::optional<QUrl> urlFromDataRepresentation(const QByteArray& bytes);

// The folder location with one path component appended.
QUrl appendingPathComponent(const QUrl& folder, const QString& component);

// For a location that is a symbolic link, the path of the file it finally leads to (or, when that
// is missing, what the link says); nothing for anything else.
std::optional<QString> linkTarget(const QUrl& location);

} // namespace platform

#pragma once

#include <QByteArray>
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

// The location's path in the local file system.
QString path(const QUrl& location);

// A URL from the bytes of its encoded form, or nothing when the bytes form no URL.
std::optional<QUrl> urlFromDataRepresentation(const QByteArray& bytes);

// The folder location with one path component appended.
QUrl appendingPathComponent(const QUrl& folder, const QString& component);

} // namespace platform

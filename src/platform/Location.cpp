// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Location.h"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {

QString lastPathComponent(const QUrl& location)
{
    QString p = location.path(QUrl::FullyDecoded);
    while (p.size() > 1 && p.endsWith(u'/'))
        p.chop(1);
    if (p == u"/")
        return p;
    return p.mid(p.lastIndexOf(u'/') + 1);
}

QString pathExtension(const QUrl& location)
{
    const QString name = lastPathComponent(location);
    const qsizetype dot = name.lastIndexOf(u'.');
    if (dot <= 0)
        return {};
    return name.mid(dot + 1);
}

bool namesLocalFile(const QUrl& location)
{
    if (!location.isLocalFile())
        return false;
    const QString host = location.host();
    return host.isEmpty() || host.compare(u"localhost", Qt::CaseInsensitive) == 0;
}

QString path(const QUrl& location)
{
    // Taken as a path, "file://elsewhere/x" would be "//elsewhere/x", which Linux reads as
    // "/elsewhere/x". A relative path ("file:main.cpp") would be taken against whatever the current
    // folder is.
    if (!namesLocalFile(location) || !location.path().startsWith(u'/'))
        return {};
    if (location.host().isEmpty())
        return location.toLocalFile();
    QUrl plain = location;
    plain.setHost(QString());
    return plain.toLocalFile();
}

namespace {

bool takenAsItIs(QByteArrayView folder, QByteArrayView name)
{
    return name.startsWith('/') || folder.isEmpty();
}

} // namespace

QByteArray joinedPath(const QByteArray& folder, const QByteArray& name)
{
    if (takenAsItIs(folder, name))
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

void appendJoinedPath(QByteArray& to, QByteArrayView folder, QByteArrayView name)
{
    // Copied into the grown array in one go: every path of a command line is joined.
    const bool joined = !takenAsItIs(folder, name);
    const qsizetype separator = joined && !folder.endsWith('/') ? 1 : 0;
    const qsizetype start = to.size();
    const qsizetype nameAt = start + (joined ? folder.size() + separator : 0);
    to.resize(nameAt + name.size() + 1);
    char* bytes = to.data();
    if (joined) {
        std::memcpy(bytes + start, folder.data(), static_cast<std::size_t>(folder.size()));
        if (separator)
            bytes[nameAt - 1] = '/';
    }
    std::memcpy(bytes + nameAt, name.data(), static_cast<std::size_t>(name.size()));
    bytes[nameAt + name.size()] = '\0';
}

QUrl fileLocation(const QByteArray& path)
{
    // Percent-encoded byte for byte, so that neither "%" nor "#" nor a name that is not UTF-8 is
    // read as anything but the name it is. Only an absolute path is written after "//".
    const QByteArray encoded = path.toPercentEncoding("/");
    return QUrl::fromEncoded(path.startsWith('/') ? "file://" + encoded : "file:" + encoded);
}

namespace {

// Eight bytes at a time, the last eight read again where they overlap: every path of a command line
// is asked. A byte is ASCII without its high bit; (word - 0x01...) & ~word has a high bit set
// exactly where the word has a zero byte, or above one.
bool isAsciiWithoutNul(QByteArrayView bytes)
{
    constexpr std::uint64_t kLowBits = 0x0101010101010101;
    constexpr std::uint64_t kHighBits = 0x8080808080808080;
    const auto size = static_cast<std::size_t>(bytes.size());
    if (size < 8) {
        return std::all_of(bytes.begin(), bytes.end(), [](char c) {
            const auto byte = static_cast<unsigned char>(c);
            return byte != 0 && byte < 0x80;
        });
    }
    std::uint64_t seen = 0;
    const auto take = [&](std::size_t at) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, sizeof word);
        seen |= word | ((word - kLowBits) & ~word);
    };
    for (std::size_t at = 0; at + 8 < size; at += 8)
        take(at);
    take(size - 8);
    return (seen & kHighBits) == 0;
}

} // namespace

bool isPlainPath(QByteArrayView path)
{
    return path.startsWith('/') && isAsciiWithoutNul(path);
}

QByteArrayView plainLastPathComponent(QByteArrayView plainPath)
{
    QByteArrayView p = plainPath;
    while (p.size() > 1 && p.endsWith('/'))
        p.chop(1);
    if (p == "/")
        return p;
    const auto* slash =
        static_cast<const char*>(::memrchr(p.data(), '/', static_cast<std::size_t>(p.size())));
    return slash ? p.sliced(slash + 1 - p.data()) : p;
}

QByteArrayView plainPathExtension(QByteArrayView plainPath)
{
    const QByteArrayView name = plainLastPathComponent(plainPath);
    const auto* dot =
        static_cast<const char*>(::memrchr(name.data(), '.', static_cast<std::size_t>(name.size())));
    if (!dot || dot == name.data())
        return {};
    return name.sliced(dot + 1 - name.data());
}

std::optional<QUrl> urlFromDataRepresentation(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return std::nullopt;
    // Bytes beyond ASCII are kept as the very bytes they are: read as UTF-8, a name that is not
    // UTF-8 would become one with U+FFFD in it, which is another file's name.
    QByteArray escaped;
    escaped.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            escaped.append(c);
        } else {
            static constexpr char kHex[] = "0123456789ABCDEF";
            escaped.append('%').append(kHex[byte >> 4]).append(kHex[byte & 0xf]);
        }
    }
    QUrl url = QUrl::fromEncoded(escaped, QUrl::StrictMode);
    if (!url.isValid() || url.isEmpty())
        return std::nullopt;
    // A file URL names a file by its absolute path; one that begins with "//" would be read as a
    // host once written out again ("file:////a/b" becomes "file://a/b"). No Linux file name holds a NUL or a
    // "/": a file URL that says so names no file, and read as a path it would name a different one ("a%2Fb"
    // is not "a/b", "a%00b" is not "a").
    if (url.isLocalFile()) {
        const QByteArray encoded = url.path(QUrl::FullyEncoded).toLatin1();
        const QByteArray decoded = QByteArray::fromPercentEncoding(encoded);
        if (!encoded.startsWith('/') || encoded.startsWith("//") || decoded.contains('\0') ||
            decoded.count('/') != encoded.count('/'))
            return std::nullopt;
    }
    return url;
}

QUrl appendingPathComponent(const QUrl& folder, const QString& component)
{
    const QByteArray joined =
        joinedPath(QFile::encodeName(folder.toLocalFile()), QFile::encodeName(component));
    return QUrl::fromLocalFile(QFile::decodeName(joined));
}

std::optional<QString> linkTarget(const QUrl& location)
{
    if (!location.isLocalFile())
        return std::nullopt;
    const QByteArray native = QFile::encodeName(path(location));
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0 || !S_ISLNK(info.st_mode))
        return std::nullopt;
    if (char* resolved = ::realpath(native.constData(), nullptr)) {
        const QString target = QFile::decodeName(resolved);
        std::free(resolved);
        return target;
    }
    QByteArray said(PATH_MAX, Qt::Uninitialized);
    const ssize_t size = ::readlink(native.constData(), said.data(), static_cast<size_t>(said.size()));
    if (size < 0)
        return std::nullopt;
    said.truncate(size);
    return QFile::decodeName(said);
}

} // namespace platform

// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/Location.h"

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

QString path(const QUrl& location)
{
    // Only a file URL without a host, or with "localhost", names a file of this machine. Taken as a
    // path, "file://elsewhere/x" would be "//elsewhere/x", which Linux reads as "/elsewhere/x".
    // A relative path ("file:main.cpp") would be taken against whatever the current folder is.
    if (!location.isLocalFile() || !location.path().startsWith(u'/'))
        return {};
    const QString host = location.host();
    if (host.isEmpty())
        return location.toLocalFile();
    if (host.compare(u"localhost", Qt::CaseInsensitive) != 0)
        return {};
    QUrl plain = location;
    plain.setHost(QString());
    return plain.toLocalFile();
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
    QString base = folder.toLocalFile();
    if (!base.endsWith(u'/'))
        base += u'/';
    return QUrl::fromLocalFile(base + component);
}

} // namespace platform

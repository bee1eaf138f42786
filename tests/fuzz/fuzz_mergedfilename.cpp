// SPDX-License-Identifier: GPL-3.0-or-later
// The merged file's name for any list of inputs, reached the two ways locations come into the
// program: from a drop's URL bytes and from a local path. Whatever the names, the result is one
// path component of at most 255 bytes ending in ".txt", built from exactly the names the budget
// takes (the root folder's "/" ends the list), with the hash of those names.

#include "merge/MergedFileName.h"
#include "platform/Location.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

void fail(const char* what, const QString& name)
{
    std::fprintf(stderr, "mergedFileName: %s: %s\n", what, name.toUtf8().toHex().constData());
    std::abort();
}

// Each NUL-separated piece of the input is one location. Its first byte chooses the road: a
// dropped URL ("file://" + the bytes) or a path such as the command line gives (UTF-8 only, as the
// command line refuses anything else).
QList<QUrl> locations(const uint8_t* data, size_t size)
{
    QList<QUrl> files;
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (const QByteArray& piece : input.split('\0')) {
        if (piece.isEmpty())
            continue;
        const QByteArray rest = piece.mid(1);
        if (piece[0] & 1) {
            if (const std::optional<QUrl> url = platform::urlFromDataRepresentation("file://" + rest))
                files.append(*url);
        } else {
            const QString path = QFile::decodeName(QByteArray("/in/") + rest);
            if (QFile::encodeName(path) == QByteArray("/in/") + rest)
                files.append(QUrl::fromLocalFile(path));
        }
        if (files.size() > 300)
            break;
    }
    return files;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QList<QUrl> files = locations(data, size);
    if (files.isEmpty())
        return 0;

    static const QDateTime moment(QDate(2025, 3, 7), QTime(14, 5, 9), QTimeZone::utc());
    const QString name = merge::mergedFileName(files, moment);
    const QByteArray bytes = name.toUtf8();

    if (name.contains(u'/') || name.contains(QChar(0)))
        fail("not a single path component", name);
    if (name == u"." || name == u"..")
        fail("names a folder", name);
    if (bytes.size() > 255)
        fail("longer than 255 bytes", name);
    if (!name.endsWith(u".txt"))
        fail("does not end in .txt", name);
    if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
        fail("does not survive the file system's encoding", name);

    // The names taken: while each name's bytes plus one keep the running total within 200.
    QStringList taken;
    qsizetype total = 0;
    for (const QUrl& file : files) {
        const QString component = platform::lastPathComponent(file);
        total += component.toUtf8().size() + 1;
        if (total > 200 || component == u"/")
            break;
        taken.append(component);
    }
    const QString joined = taken.join(u'-');
    if (joined.toUtf8().size() > 199)
        fail("joined names over 199 bytes", name);
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex().left(6));
    const QString expected = (joined.isEmpty() ? QStringLiteral("Tarvolo") : joined) + u'-' + hash +
                             QStringLiteral("-2025-03-07T14-05-09Z.txt");
    if (name != expected)
        fail("not the taken names, their hash and the time", name);
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
// The merged file's name for any list of inputs, reached the two ways locations come into the
// program: from a drop's URL bytes and from a command-line path. Whatever the names, the result
// is one path component of at most 255 bytes: a run of whole names from the front of the list,
// joined by "-", as long as the budget allows and no longer (or "Tarvolo" for none), then six
// hexadecimal digits of the SHA-256 of that run, then the moment's stamp and ".txt".

#include "merge/MergedFileName.h"
#include "platform/Location.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr qsizetype kBudget = 200;

void fail(const char* what, const QString& name)
{
    std::fprintf(stderr, "mergedFileName: %s: %s\n", what, name.toUtf8().toHex().constData());
    std::abort();
}

// Each NUL-separated piece of the input is one location. Its first byte chooses the road: a
// dropped URL ("file://" + the bytes) or a path as the command line gives it, byte for byte.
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
            files.append(platform::fileLocation(platform::joinedPath("/in", rest)));
        }
        if (files.size() > 300)
            break;
    }
    return files;
}

// How many names, from the front, the joined run is; nothing when it is no such run.
std::optional<qsizetype> namesInRun(const QStringList& names, const QString& run)
{
    QString joined;
    for (qsizetype count = 0; count <= names.size(); ++count) {
        if (joined == run)
            return count;
        if (count == names.size() || joined.size() > run.size())
            break;
        joined += (count == 0 ? QString() : QStringLiteral("-")) + names.at(count);
    }
    return std::nullopt;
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

    // Length and form: one path component the file system takes as it is.
    if (name.contains(u'/') || name.contains(QChar(0)))
        fail("not a single path component", name);
    if (bytes.size() > 255)
        fail("longer than 255 bytes", name);
    if (QFile::encodeName(QFile::decodeName(bytes)) != bytes)
        fail("does not survive the file system's encoding", name);

    // The stamp: the moment in UTC with "-" for ":", then ".txt".
    static const QRegularExpression tail(QStringLiteral("-([0-9a-f]{6})-2025-03-07T14-05-09Z\\.txt$"));
    const QRegularExpressionMatch match = tail.match(name);
    if (!match.hasMatch())
        fail("does not end in a short hash, the stamp and .txt", name);
    const QString front = name.left(match.capturedStart());

    // The budget: the front is the first names joined, as many as fit, and no more.
    QStringList names;
    for (const QUrl& file : files)
        names.append(platform::lastPathComponent(file));
    std::optional<qsizetype> taken = namesInRun(names, front);
    if (!taken && front == u"Tarvolo")
        taken = 0;
    if (!taken)
        fail("not a run of whole names from the front of the list", name);
    const QString run = *taken == 0 ? QString() : front;
    // Each name counts its bytes and one more; the "-" between two names is the one more of the first.
    const qsizetype total = *taken == 0 ? 0 : run.toUtf8().size() + 1;
    if (total > kBudget)
        fail("names over the budget", name);
    if (names.mid(0, *taken).contains(QStringLiteral("/")))
        fail("the root folder's name taken", name);
    if (*taken < names.size() && names.at(*taken) != u"/" &&
        total + names.at(*taken).toUtf8().size() + 1 <= kBudget)
        fail("a name left out that fits the budget", name);

    // The hash: of exactly the names taken, joined.
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(run.toUtf8(), QCryptographicHash::Sha256).toHex().left(6));
    if (match.captured(1) != hash)
        fail("the short hash is not of the names taken", name);
    return 0;
}

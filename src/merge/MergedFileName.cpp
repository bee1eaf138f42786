// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergedFileName.h"

#include "platform/Location.h"

#include <QCryptographicHash>
#include <QStringList>

namespace merge {

namespace {

constexpr qsizetype kNameBudget = 200;
constexpr qsizetype kShortHashDigits = 6;

// The input names, in order, for as long as each name's bytes plus its separator stay within the
// budget. The first name that does not fit ends the list, even if shorter ones follow. So does the
// root folder's name, "/", which cannot stand inside a file name.
QString joinedNames(const MergeInputs& files)
{
    QStringList taken;
    qsizetype total = 0;
    for (qsizetype index = 0; index < files.size(); ++index) {
        const std::optional<QByteArrayView> plain = files.plainPath(index);
        const QString name = plain ? QString::fromLatin1(platform::plainLastPathComponent(*plain))
                                   : platform::lastPathComponent(files.location(index));
        total += name.toUtf8().size() + 1;
        if (total > kNameBudget || name.contains(u'/'))
            break;
        taken.append(name);
    }
    return taken.join(u'-');
}

// "-" in place of ":", so the time can stand in a file name.
QString timeStamp(const QDateTime& at)
{
    return at.toUTC().toString(QStringLiteral("yyyy-MM-dd'T'HH-mm-ss'Z'"));
}

} // namespace

QString mergedFileName(const MergeInputs& files, const QDateTime& at)
{
    const QString joined = joinedNames(files);
    const QByteArray digest = QCryptographicHash::hash(joined.toUtf8(), QCryptographicHash::Sha256).toHex();
    const QString shortHash = QString::fromLatin1(digest.left(kShortHashDigits));
    const QString base = joined.isEmpty() ? QStringLiteral("Tarvolo") : joined;
    return base + u'-' + shortHash + u'-' + timeStamp(at) + QStringLiteral(".txt");
}

} // namespace merge

// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeSummary.h"

#include "platform/Location.h"

#include <QLocale>

namespace merge {

namespace {

// "```" and the name and a line feed; then "\n```\n\n" after the input's bytes.
constexpr qint64 kFenceBytes = 3 + 1 + 6;

const QLocale& english()
{
    // Built once; a fixed English locale keeps digit grouping and unit names the same on any
    // system.
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

QString sizeText(qint64 bytes)
{
    if (bytes == 1)
        return QStringLiteral("1 byte");
    if (bytes < 1000)
        return QString::number(bytes) + QStringLiteral(" bytes");
    // From 1000 bytes on, SI units with one decimal: 12400 bytes gives "12.4 kB".
    return english().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

qint64 blockOverhead(const QUrl& file)
{
    // The name is counted in UTF-8 bytes, as the fence line holds it, not in characters.
    return kFenceBytes + platform::lastPathComponent(file).toUtf8().size();
}

qint64 estimatedTokens(qint64 bytes)
{
    // Rounds to the nearest token: 12345 bytes gives (12345 + 2) / 4 = 3086.
    const qint64 tokens = (bytes + kBytesPerToken / 2) / kBytesPerToken;
    qint64 unit = 1;
    while (tokens / unit >= 100)
        unit *= 10;
    // For 3086 the unit grows to 100, so this gives 3100; below 100 the unit stays 1.
    return (tokens + unit / 2) / unit * unit;
}

QString mergeSummary(qsizetype fileCount, qint64 bytes)
{
    const qint64 tokens = estimatedTokens(bytes);
    return english().toString(fileCount) +
           (fileCount == 1 ? QStringLiteral(" file, ") : QStringLiteral(" files, ")) + sizeText(bytes) +
           QStringLiteral(", about ") + english().toString(tokens) +
           (tokens == 1 ? QStringLiteral(" token") : QStringLiteral(" tokens"));
}

} // namespace merge

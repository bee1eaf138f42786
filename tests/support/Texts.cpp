// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/Texts.h"

#include <system_error>

namespace support {

QByteArray block(const QByteArray& name, const QByteArray& body)
{
    // For name "a.md" and body "x" this gives "```a.md", "x", "```" on three lines, followed by
    // one empty line that separates it from the next block.
    return "```" + name + '\n' + body + "\n```\n\n";
}

QByteArray block(const QString& name, const QByteArray& body)
{
    return block(name.toUtf8(), body);
}

QString failure(const QString& action, const QString& name, const QString& description)
{
    return QStringLiteral("Failed while ") + action + QStringLiteral(" for file: ") + name +
           QStringLiteral("\nError: ") + description;
}

QString osText(int code)
{
    // The errno value is read through std::generic_category, so the text is the standard library's
    // message for that code.
    return QString::fromStdString(std::generic_category().message(code));
}

QByteArray pattern(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    // Letter i is (7i + i/977) mod 26 from 'a': i = 1 gives 'h'. At i = 977 the extra 1 gives 6840
    // mod 26 = 2, a 'c' where the plain cycle would give 'b'.
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('a' + (i * 7 + i / 977) % 26);
    return bytes;
}

} // namespace support

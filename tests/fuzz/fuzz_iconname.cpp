// SPDX-License-Identifier: GPL-3.0-or-later
// The icon for any extension is one of the 25 pictures, never empty, and ASCII letter case does
// not change it.

#include "intake/IconName.h"

#include <QSet>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

// Decodes the fuzzer's bytes as UTF-8 into an extension, asks intake::iconName for its icon, and
// aborts after printing the input unless that icon is in the picture set; when every byte is ASCII
// it also asks for the upper- and lowercased bytes and aborts if either icon differs; otherwise it
// returns 0.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Static, so the set is built on the first run and kept for all later inputs.
    static const QSet<QString> pictures = {
        QStringLiteral("c"),     QStringLiteral("cpp"),  QStringLiteral("cs"),     QStringLiteral("css"),
        QStringLiteral("dart"),  QStringLiteral("doc"),  QStringLiteral("go"),     QStringLiteral("html"),
        QStringLiteral("java"),  QStringLiteral("js"),   QStringLiteral("kotlin"), QStringLiteral("lua"),
        QStringLiteral("perl"),  QStringLiteral("php"),  QStringLiteral("python"), QStringLiteral("react"),
        QStringLiteral("ruby"),  QStringLiteral("rust"), QStringLiteral("sass"),   QStringLiteral("scala"),
        QStringLiteral("shell"), QStringLiteral("sql"),  QStringLiteral("swift"),  QStringLiteral("ts"),
        QStringLiteral("vue"),
    };
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const QString extension = QString::fromUtf8(bytes);
    const QString icon = intake::iconName(extension);
    if (icon.isEmpty() || !pictures.contains(icon)) {
        // Hex, because the input bytes need not be printable or valid UTF-8.
        std::fprintf(stderr, "iconName: %s gives \"%s\"\n", bytes.toHex().constData(),
                     icon.toUtf8().constData());
        std::abort();
    }

    bool ascii = true;
    for (const char c : bytes)
        ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    // Only for ASCII input do Latin-1 and UTF-8 read the bytes alike, so "Py", "PY" and "py" are
    // the same text and must give one icon.
    if (ascii) {
        const QString upper = QString::fromLatin1(bytes.toUpper());
        const QString lower = QString::fromLatin1(bytes.toLower());
        if (intake::iconName(upper) != icon || intake::iconName(lower) != icon) {
            std::fprintf(stderr, "iconName: letter case changes the icon of %s\n", bytes.constData());
            std::abort();
        }
    }
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "intake/BlockedExtensions.h"

#include "platform/Location.h"

namespace intake {

const QSet<QString>& blockedExtensions()
{
    // A function-local static, built once on the first call (C++ makes that initialisation
    // thread-safe) and returned by reference, so every caller shares the same set.
    static const QSet<QString> extensions = {
        // images
        QStringLiteral("png"),
        QStringLiteral("jpg"),
        QStringLiteral("jpeg"),
        QStringLiteral("gif"),
        QStringLiteral("bmp"),
        QStringLiteral("svg"),
        QStringLiteral("webp"),
        QStringLiteral("ico"),
        QStringLiteral("tiff"),
        QStringLiteral("heic"),
        // video
        QStringLiteral("mp4"),
        QStringLiteral("mov"),
        QStringLiteral("avi"),
        QStringLiteral("mkv"),
        QStringLiteral("webm"),
        QStringLiteral("m4v"),
        QStringLiteral("flv"),
        // audio
        QStringLiteral("mp3"),
        QStringLiteral("wav"),
        QStringLiteral("ogg"),
        QStringLiteral("flac"),
        QStringLiteral("aac"),
        // programs, application bundles and disk images
        QStringLiteral("exe"),
        QStringLiteral("dmg"),
        QStringLiteral("app"),
        QStringLiteral("bin"),
        QStringLiteral("iso"),
        // archives
        QStringLiteral("tar"),
        QStringLiteral("zip"),
        QStringLiteral("gz"),
        QStringLiteral("7z"),
        QStringLiteral("rar"),
        // documents
        QStringLiteral("pdf"),
        QStringLiteral("doc"),
        QStringLiteral("docx"),
        QStringLiteral("ppt"),
        QStringLiteral("pptx"),
        QStringLiteral("xls"),
        QStringLiteral("xlsx"),
        QStringLiteral("key"),
        QStringLiteral("pages"),
        QStringLiteral("numbers"),
    };
    // Entries are lowercase, so a lookup matches only a lowercased extension.
    return extensions;
}

bool isBlocked(const QSet<QString>& refused, const QUrl& file)
{
    // QSet lookup is case-sensitive, so the extension is lowercased to fit the lowercase entries:
    // "Photo.PNG" yields "PNG", then "png", and is refused.
    return refused.contains(platform::pathExtension(file).toLower());
}

QString unsupportedFilesMessage(const QStringList& refusedNames)
{
    // For {"a.png", "b.zip"} this gives "Unsupported files:\na.png\nb.zip"; an empty list leaves
    // only the heading line.
    return QStringLiteral("Unsupported files:\n") + refusedNames.join(u'\n');
}

} // namespace intake

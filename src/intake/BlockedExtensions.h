// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QSet>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace intake {

// The 42 file extensions (lowercase, without the dot) whose files are never taken into the list:
// images, video, audio, programs and disk images, archives and office documents.
const QSet<QString>& blockedExtensions();

// Whether the file's extension, lowercased, is one of the refused ones.
bool isBlocked(const QSet<QString>& refused, const QUrl& file);

// What the user is told about the files of one drop or command line that were refused: a line
// "Unsupported files:", then their names, one a line.
QString unsupportedFilesMessage(const QStringList& refusedNames);

} // namespace intake

#pragma once

#include <QSet>
#include <QString>

namespace intake {

// The 42 file extensions (lowercase, without the dot) whose files are never taken into the list:
// images, video, audio, programs and disk images, archives and office documents.
const QSet<QString>& blockedExtensions();

// Whether a file with this extension is refused; the extension is lowercased first.
bool isBlockedExtension(const QString& extension);

} // namespace intake

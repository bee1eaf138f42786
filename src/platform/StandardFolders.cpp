#include "platform/StandardFolders.h"

#include <QStandardPaths>

namespace platform {

std::optional<QUrl> downloadsFolder()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty())
        return std::nullopt;
    return QUrl::fromLocalFile(dir);
}

} // namespace platform

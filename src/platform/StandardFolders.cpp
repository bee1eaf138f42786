// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/StandardFolders.h"

#include <QDir>
#include <QStandardPaths>

namespace platform {

std::optional<QUrl> downloadsFolder()
{
    // Qt answers "$HOME/Downloads" when the XDG user dirs name none, and takes "/" for an unset
    // HOME, which would put merged files into "/Downloads". Without a home folder, or with a
    // relative answer, no Downloads folder is known.
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty() || !QDir::isAbsolutePath(home))
        return std::nullopt;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (dir.isEmpty() || !QDir::isAbsolutePath(dir))
        return std::nullopt;
    return QUrl::fromLocalFile(QDir::cleanPath(dir));
}

} // namespace platform

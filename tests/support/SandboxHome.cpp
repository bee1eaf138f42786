// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/SandboxHome.h"

#include "support/Files.h"

#include <QDir>
#include <QFile>

namespace support {

// The result is valid only if the temporary folder exists, both folders were made and the XDG file
// was written; the && chain stops at the first step that fails.
SandboxHome::SandboxHome()
{
    const QDir home(m_dir.path());
    m_valid = m_dir.isValid() && home.mkpath(QStringLiteral(".config")) &&
              home.mkpath(QStringLiteral("Downloads")) &&
              writeFile(home.filePath(QStringLiteral(".config/user-dirs.dirs")),
                        "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
}

void SandboxHome::use() const
{
    // Both variables change for the whole process, so the process's later lookups of home and
    // config folders land in the sandbox.
    qputenv("HOME", QFile::encodeName(m_dir.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath(QStringLiteral(".config"))));
}

} // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <QTemporaryDir>

namespace support {

// A home folder of the test's own, removed with it, whose XDG Downloads folder is its Downloads:
// HOME/.config/user-dirs.dirs names "$HOME/Downloads", as the desktop writes it.
class SandboxHome {
public:
    SandboxHome();

    bool isValid() const { return m_valid; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString& name) const { return m_dir.filePath(name); }
    QString downloads() const { return m_dir.filePath(QStringLiteral("Downloads")); }

    // Makes this process find its folders here: HOME and XDG_CONFIG_HOME point into it.
    void use() const;

private:
    QTemporaryDir m_dir;
    bool m_valid = false;
};

} // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Desktop.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <deque>

namespace support {

// Desktop services a test can watch: the clipboard and the file browser only record what they were
// asked, and the folder picker answers with the choices queued for it (cancelling when none is left).
class FakeDesktop final : public platform::Desktop {
public:
    void copyToClipboard(const QString& text) override { clipboard.append(text); }
    void openFolder(const QUrl& folder) override { openedFolders.append(folder); }

    FolderChoice pickFolder(QWidget*) override
    {
        ++pickerRuns;
        if (answers.empty())
            return {};
        FolderChoice answer = answers.front();
        answers.pop_front();
        return answer;
    }

    QStringList clipboard;
    QList<QUrl> openedFolders;
    std::deque<FolderChoice> answers;
    int pickerRuns = 0;
};

} // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Desktop.h"

#include <QByteArrayList>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QUrl>

#include <deque>

namespace support {

// Desktop services a test can watch: the clipboard and the file browser only record what they were
// asked (the clipboard also whether the busy cursor was up), and the folder picker answers with the
// choices queued for it (cancelling when none is left).
class FakeDesktop final : public platform::Desktop {
public:
    void copyToClipboard(const QByteArray& utf8Text) override
    {
        clipboard.append(utf8Text);
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor)
            ++busyCopies;
    }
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

    QByteArrayList clipboard;
    int busyCopies = 0;
    QList<QUrl> openedFolders;
    std::deque<FolderChoice> answers;
    int pickerRuns = 0;
};

} // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "platform/Desktop.h"

#include <QByteArrayList>
#include <QCursor>
#include <QGuiApplication>
#include <QList>
#include <QMimeData>
#include <QStringList>
#include <QUrl>

#include <deque>

namespace support {

// Desktop services a test can watch: the clipboard and the file browser only record what they were
// asked (the clipboard the text of the file it was given, read as the real one reads it, and whether
// the busy cursor was up), the folder picker and the file dialog
// answer with the choices queued for them (cancelling when none is left), and the copied files are
// read from `copied`, as the clipboard would hold them.
class FakeDesktop final : public platform::Desktop {
public:
    std::optional<platform::Utf8Failure> copyFileToClipboard(const QString& path,
                                                             platform::ClipboardKeeper::Prepared*) override
    {
        const QCursor* cursor = QGuiApplication::overrideCursor();
        if (cursor && cursor->shape() == Qt::WaitCursor)
            ++busyCopies;
        const platform::Utf8Read read = platform::readUtf8File(path);
        if (!read.text)
            return read.failure;
        clipboard.append(read.text->bytes());
        return std::nullopt;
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

    QList<QUrl> pickFiles(QWidget*) override
    {
        ++fileDialogRuns;
        if (fileAnswers.empty())
            return {};
        QList<QUrl> answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    QList<platform::DropItem> copiedFiles() override { return platform::DropItem::fromCopiedFiles(copied); }

    QByteArrayList clipboard;
    int busyCopies = 0;
    QList<QUrl> openedFolders;
    std::deque<FolderChoice> answers;
    int pickerRuns = 0;
    std::deque<QList<QUrl>> fileAnswers;
    int fileDialogRuns = 0;
    QMimeData copied;
};

} // namespace support

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace support {

// What one merge did, as its caller and the console saw it.
struct MergeRun {
    int calls = 0;
    bool success = false;
    std::optional<QString> message;
    qsizetype openFilesAtCompletion = 0; // beyond those open before the merge
    qsizetype openFilesAfter = 0;
    QByteArray console;
};

// Runs one merge with standard output caught, so the console line can be checked and stays off the
// test's own output. atCompletion, if given, runs inside the completion after the run so far is
// recorded, to look at what stands while the merge has not returned yet.
MergeRun runMerge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir,
                  const std::function<void(const MergeRun&)>& atCompletion = {});

} // namespace support

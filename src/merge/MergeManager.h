// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

namespace merge {

// Merges an ordered list of files into one new text file in the save folder, each input as a
// fenced block: "```" and the input's name on one line, its bytes unchanged, then "\n```\n\n".
class MergeManager final {
public:
    // Called exactly once per merge, before merge() returns: (true, nothing) on success,
    // (false, a message for the user) on failure.
    using Completion = std::function<void(bool success, std::optional<QString> message)>;

    MergeManager() = delete;

    // Runs the whole merge on the caller's thread. Without outputDir the merged file goes to the
    // user's Downloads folder.
    static void merge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir,
                      const Completion& completion);

    // The merged file of the most recent successful merge in this process.
    static inline std::optional<QUrl> lastOutputURL;
};

} // namespace merge

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "merge/MergeInputs.h"

#include <QList>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>
#include <stop_token>

namespace platform {
class FileHandle;
}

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
    // user's Downloads folder. A stop requested through `stop` ends the merge at its next read or
    // write, with its file removed and (false, "The merge was stopped.") told, without a console
    // line.
    static void merge(const MergeInputs& files, const std::optional<QUrl>& outputDir,
                      const Completion& completion, std::stop_token stop = {});

    // The same merge, its bytes written to an output that is already open, such as standard output,
    // instead of a new file: nothing is made or named, lastOutputURL stays as it was, and a failed
    // merge leaves in the output the bytes written before the step that failed.
    static void mergeInto(const MergeInputs& files, platform::FileHandle& output,
                          const Completion& completion);

    // The merged file of the most recent successful merge on this thread, so that merges on
    // threads of their own never race for it; whoever runs them hands the result on.
    static inline thread_local std::optional<QUrl> lastOutputURL;
};

} // namespace merge

// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/MergeRun.h"

#include "merge/MergeManager.h"

#include <QDir>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace support {

namespace {

// Counts this process's open descriptors by listing /proc/self/fd; only differences between two
// counts are kept.
qsizetype openDescriptors()
{
    return QDir(QStringLiteral("/proc/self/fd"))
        .entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

MergeRun runMerge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir,
                  const std::function<void(const MergeRun&)>& atCompletion)
{
    MergeRun run;
    // Flushing first keeps output already buffered out of the captured console text.
    std::fflush(stdout);
    const int savedStdout = ::dup(STDOUT_FILENO);
    // Where no temporary file can be made, the console line is dropped rather than shown.
    FILE* caught = std::tmpfile();
    const int sink = caught ? ::fileno(caught) : ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    ::dup2(sink, STDOUT_FILENO);

    const qsizetype before = openDescriptors();
    // Each call of the callback counts, and the last call's values win; the open-descriptor count
    // here is taken at completion.
    merge::MergeManager::merge(files, outputDir, [&](bool success, std::optional<QString> message) {
        ++run.calls;
        run.success = success;
        run.message = std::move(message);
        run.openFilesAtCompletion = openDescriptors() - before;
        if (atCompletion)
            atCompletion(run);
    });
    // Measured after merge returns, against the same count taken before it started.
    run.openFilesAfter = openDescriptors() - before;

    std::fflush(stdout);
    ::dup2(savedStdout, STDOUT_FILENO);
    ::close(savedStdout);
    if (!caught) {
        ::close(sink);
        return run;
    }
    // The captured file's position is at its end after the merge wrote to it, so it is rewound
    // before reading.
    std::rewind(caught);
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, caught)) > 0;)
        run.console.append(buffer, static_cast<qsizetype>(n));
    std::fclose(caught);
    return run;
}

} // namespace support

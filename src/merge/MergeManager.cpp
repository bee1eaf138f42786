#include "merge/MergeManager.h"

#include "merge/MergedFileName.h"
#include "platform/FileHandle.h"
#include "platform/Location.h"
#include "platform/StandardFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <vector>

using platform::FileError;
using platform::FileHandle;

namespace {

// One step of copying an input. The only buffer of a merge, reused for every chunk of every input
// that the kernel cannot copy by itself.
constexpr std::size_t kReadSize = 32768;

// "\n```\n\n": the closing three backticks always start a line, and an empty line ends the block.
constexpr QByteArrayView kClosingFence("\n```\n\n", 6);

const FileError kNameNotUtf8{EILSEQ, QStringLiteral("The file name is not valid UTF-8")};

QByteArray openingFence(const QUrl& file)
{
    const QByteArray name = platform::lastPathComponent(file).toUtf8();
    QByteArray fence;
    fence.reserve(name.size() + 4);
    fence.append("```", 3).append(name).append('\n');
    return fence;
}

// The local path a location names, in the system's own encoding, or nothing when the name's bytes
// are not UTF-8: Qt holds paths as Unicode text and would turn such a name into a different one,
// which might be another file's.
std::optional<QByteArray> exactPath(const QUrl& location)
{
    QByteArray native = QFile::encodeName(platform::path(location));
    if (!native.isEmpty() &&
        native != QByteArray::fromPercentEncoding(location.path(QUrl::FullyEncoded).toLatin1()))
        return std::nullopt;
    return native;
}

// Every input as it was found when the merge began, in list order; nothing for an input that
// could not be looked at. The copy opens each input by this look instead of looking again.
using InputStatuses = std::vector<std::optional<platform::FileStatus>>;

// Whether the merged file is one of its own inputs, by name or through a link. Checked after the
// merged file exists, so an input that is a dangling link to the merged file's name is caught too.
bool isOneOfInputs(const FileHandle& output, const QString& outputPath, const QList<QUrl>& files,
                   InputStatuses& statuses)
{
    const QString cleanOutputPath = QDir::cleanPath(outputPath);
    statuses.clear();
    statuses.reserve(static_cast<std::size_t>(files.size()));
    for (const QUrl& file : files) {
        const QString inputPath = platform::path(file);
        if (QDir::cleanPath(inputPath) == cleanOutputPath)
            return true;
        statuses.push_back(platform::FileStatus::of(QFile::encodeName(inputPath)));
        if (statuses.back() && statuses.back()->identity == output.identity())
            return true;
    }
    return false;
}

// Opens the merged file, empty, for writing. It is emptied only once it is known to be a regular
// file of its own: a symbolic link at its name is not followed, and an input is never emptied.
std::optional<FileHandle> createMergedFile(const QUrl& location, const QList<QUrl>& files,
                                           InputStatuses& statuses)
{
    const QString path = platform::path(location);
    platform::FileResult<FileHandle> opened = FileHandle::forWritingWithoutTruncating(path);
    if (!opened)
        return std::nullopt;
    FileHandle output = std::move(*opened.value);
    if (isOneOfInputs(output, path, files, statuses) || output.truncate())
        return std::nullopt;
    return output;
}

void writeConsoleLine(const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

} // namespace

void MergeManager::merge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir,
                         const Completion& completion)
{
    if (files.isEmpty()) {
        completion(false, QStringLiteral("No files were dropped."));
        return;
    }

    const std::optional<QUrl> saveFolder = outputDir ? outputDir : platform::downloadsFolder();
    if (!saveFolder) {
        completion(false, QStringLiteral("No Downloads folder was found. Choose a save folder first."));
        return;
    }

    const QString name = mergedFileName(files, QDateTime::currentDateTimeUtc());
    const QUrl outputURL = platform::appendingPathComponent(*saveFolder, name);

    // A save folder that is no local folder, or whose name Qt cannot hold, fails like a missing one.
    std::optional<FileHandle> output;
    InputStatuses statuses;
    if (saveFolder->isLocalFile() && exactPath(*saveFolder))
        output = createMergedFile(outputURL, files, statuses);
    if (!output) {
        completion(false, QStringLiteral("Cannot open ") + name + QStringLiteral(" for writing."));
        return;
    }

    const auto chunk = std::make_unique_for_overwrite<char[]>(kReadSize);
    for (qsizetype index = 0; index < files.size(); ++index) {
        const QUrl& file = files.at(index);
        if (std::optional<FileError> error = output->write(openingFence(file))) {
            handleMergeFailure(file, QStringLiteral("writing header"), *error, completion);
            return;
        }

        const std::optional<QByteArray> inputPath = exactPath(file);
        if (!inputPath) {
            handleMergeFailure(file, QStringLiteral("copying data"), kNameNotUtf8, completion);
            return;
        }
        platform::FileResult<FileHandle> opened =
            FileHandle::forReading(*inputPath, statuses.at(static_cast<std::size_t>(index)));
        if (!opened) {
            handleMergeFailure(file, QStringLiteral("copying data"), opened.error, completion);
            return;
        }
        FileHandle& input = *opened.value;

        // Each step moves at most one chunk; the first step that moves nothing ends the copy.
        std::optional<FileError> copyError;
        for (;;) {
            const platform::FileResult<std::size_t> moved = input.copyChunkTo(*output, {chunk.get(), kReadSize});
            if (!moved) {
                copyError = moved.error;
                break;
            }
            if (*moved.value == 0)
                break;
        }
        input.close();
        if (copyError) {
            handleMergeFailure(file, QStringLiteral("copying data"), *copyError, completion);
            return;
        }

        if (std::optional<FileError> error = output->write(kClosingFence)) {
            handleMergeFailure(file, QStringLiteral("writing footer"), *error, completion);
            return;
        }
    }

    // Flushed once, after the last input; the merge stands even if the flush fails.
    output->synchronize();
    lastOutputURL = outputURL;
    completion(true, std::nullopt);
    output->close();
}

void MergeManager::handleMergeFailure(const QUrl& file, const QString& action, const FileError& error,
                                      const Completion& completion)
{
    const QString message = QStringLiteral("Failed while ") + action + QStringLiteral(" for file: ") +
                            platform::lastPathComponent(file) + QStringLiteral("\nError: ") +
                            error.description;
    writeConsoleLine(QStringLiteral("❌ ") + message);
    completion(false, message);
}

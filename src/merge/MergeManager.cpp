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

using platform::FileError;
using platform::FileHandle;
using platform::FileIdentity;

namespace {

// One read of an input; the only buffer of a merge, reused for every chunk of every input.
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

// The local path a location names, or nothing when the name's bytes are not UTF-8: Qt holds paths
// as Unicode text and would turn such a name into a different one, which might be another file's.
std::optional<QString> exactPath(const QUrl& location)
{
    const QString path = platform::path(location);
    const QByteArray named = QByteArray::fromPercentEncoding(location.path(QUrl::FullyEncoded).toLatin1());
    if (location.host().isEmpty() && QFile::encodeName(path) != named)
        return std::nullopt;
    return path;
}

// Whether the merged file is one of its own inputs, by name or through a link. Checked after the
// merged file exists, so an input that is a dangling link to the merged file's name is caught too.
bool isOneOfInputs(const FileHandle& output, const QString& outputPath, const QList<QUrl>& files)
{
    for (const QUrl& file : files) {
        const QString inputPath = platform::path(file);
        if (QDir::cleanPath(inputPath) == QDir::cleanPath(outputPath))
            return true;
        if (const std::optional<FileIdentity> identity = FileIdentity::of(inputPath);
            identity == output.identity())
            return true;
    }
    return false;
}

// Opens the merged file, empty, for writing. It is emptied only once it is known to be a regular
// file of its own: a symbolic link at its name is not followed, and an input is never emptied.
std::optional<FileHandle> createMergedFile(const QUrl& location, const QList<QUrl>& files)
{
    const QString path = platform::path(location);
    platform::FileResult<FileHandle> opened = FileHandle::forWritingWithoutTruncating(path);
    if (!opened)
        return std::nullopt;
    FileHandle output = std::move(*opened.value);
    if (isOneOfInputs(output, path, files) || output.truncate())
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
    if (saveFolder->isLocalFile() && exactPath(*saveFolder))
        output = createMergedFile(outputURL, files);
    if (!output) {
        completion(false, QStringLiteral("Cannot open ") + name + QStringLiteral(" for writing."));
        return;
    }

    const auto chunk = std::make_unique_for_overwrite<char[]>(kReadSize);
    for (const QUrl& file : files) {
        if (std::optional<FileError> error = output->write(openingFence(file))) {
            handleMergeFailure(file, QStringLiteral("writing header"), *error, completion);
            return;
        }

        const std::optional<QString> inputPath = exactPath(file);
        if (!inputPath) {
            handleMergeFailure(file, QStringLiteral("copying data"), kNameNotUtf8, completion);
            return;
        }
        platform::FileResult<FileHandle> opened = FileHandle::forReading(*inputPath);
        if (!opened) {
            handleMergeFailure(file, QStringLiteral("copying data"), opened.error, completion);
            return;
        }
        FileHandle& input = *opened.value;

        std::optional<FileError> copyError;
        for (;;) {
            const platform::FileResult<std::size_t> read = input.read({chunk.get(), kReadSize});
            if (!read) {
                copyError = read.error;
                break;
            }
            if (*read.value == 0)
                break;
            copyError = output->write(QByteArrayView(chunk.get(), static_cast<qsizetype>(*read.value)));
            if (copyError)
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

#include "merge/MergeManager.h"

#include "merge/MergeOutput.h"
#include "merge/MergedFileName.h"
#include "platform/FileHandle.h"
#include "platform/Location.h"
#include "platform/StandardFolders.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>

namespace merge {

using platform::FileError;
using platform::FileHandle;

namespace {

// One step of copying an input: at most this many bytes.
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

// Whether the merged file, which was there before the merge, is one of its own inputs, by name or
// through a link: then it must not be emptied.
bool isOneOfInputs(const FileHandle& output, const QString& outputPath, const QList<QUrl>& files)
{
    const QString cleanOutputPath = QDir::cleanPath(outputPath);
    for (const QUrl& file : files) {
        const QString inputPath = platform::path(file);
        if (QDir::cleanPath(inputPath) == cleanOutputPath ||
            platform::FileIdentity::of(QFile::encodeName(inputPath)) == output.identity())
            return true;
    }
    return false;
}

// Opens the merged file, empty, for writing, without following a symbolic link at its name. A new
// file is the usual case: nothing in the list can be that file yet, except through a name that
// leads to it only now, which the copy sees when it opens the input. A file that was there already
// is emptied only once it is known to be a regular file of its own, so an input is never emptied.
std::optional<FileHandle> createMergedFile(const QUrl& location, const QList<QUrl>& files)
{
    const QString path = platform::path(location);
    const QByteArray nativePath = QFile::encodeName(path);
    platform::FileResult<FileHandle> created = FileHandle::forWritingNew(nativePath);
    if (created)
        return std::move(*created.value);
    if (created.error.code != EEXIST)
        return std::nullopt;

    platform::FileResult<FileHandle> opened = FileHandle::forWritingWithoutTruncating(nativePath);
    if (!opened)
        return std::nullopt;
    FileHandle output = std::move(*opened.value);
    if (isOneOfInputs(output, path, files) || output.truncate())
        return std::nullopt;
    return output;
}

QString actionOf(MergeStep::Kind kind)
{
    switch (kind) {
    case MergeStep::Kind::Header:
        return QStringLiteral("writing header");
    case MergeStep::Kind::Data:
        break;
    case MergeStep::Kind::Footer:
        return QStringLiteral("writing footer");
    }
    return QStringLiteral("copying data");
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
    const QString cannotOpen = QStringLiteral("Cannot open ") + name + QStringLiteral(" for writing.");
    std::optional<FileHandle> output;
    if (saveFolder->isLocalFile() && exactPath(*saveFolder))
        output = createMergedFile(outputURL, files);
    if (!output) {
        completion(false, cannotOpen);
        return;
    }

    MergeOutput out(*output);
    const auto failWrite = [&](const MergeWriteFailure& failure) {
        handleMergeFailure(files.at(failure.step.input), actionOf(failure.step.kind), failure.error, completion);
    };
    // A copy that fails is told only once the steps before it are written, so an earlier step
    // that cannot be written is the one told.
    const auto failCopy = [&](const QUrl& file, const FileError& error) {
        if (std::optional<MergeWriteFailure> failure = out.flush())
            failWrite(*failure);
        else
            handleMergeFailure(file, QStringLiteral("copying data"), error, completion);
    };

    for (qsizetype index = 0; index < files.size(); ++index) {
        const QUrl& file = files.at(index);
        if (std::optional<MergeWriteFailure> failure = out.append(openingFence(file), {index, MergeStep::Kind::Header})) {
            failWrite(*failure);
            return;
        }

        const std::optional<QByteArray> inputPath = exactPath(file);
        if (!inputPath) {
            failCopy(file, kNameNotUtf8);
            return;
        }
        platform::FileResult<FileHandle> opened = FileHandle::forReading(*inputPath);
        if (!opened) {
            failCopy(file, opened.error);
            return;
        }
        FileHandle& input = *opened.value;
        // The merged file itself, reached through a name that leads to it only now: reading it
        // would never end.
        if (input.identity() == output->identity()) {
            input.close();
            out.discard();
            output->truncate();
            completion(false, cannotOpen);
            return;
        }

        // Each step reads at most one chunk; the first step that reads nothing ends the copy.
        const MergeStep data{index, MergeStep::Kind::Data};
        for (;;) {
            std::span<char> room;
            if (std::optional<MergeWriteFailure> failure = out.reserve(kReadSize, room)) {
                failWrite(*failure);
                return;
            }
            const platform::FileResult<std::size_t> got = input.read(room);
            if (!got) {
                failCopy(file, got.error);
                return;
            }
            if (*got.value == 0)
                break;
            out.commit(*got.value, data);
        }
        input.close();

        if (std::optional<MergeWriteFailure> failure = out.append(kClosingFence, {index, MergeStep::Kind::Footer})) {
            failWrite(*failure);
            return;
        }
    }
    if (std::optional<MergeWriteFailure> failure = out.flush()) {
        failWrite(*failure);
        return;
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

} // namespace merge

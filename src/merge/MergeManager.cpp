// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeManager.h"

#include "merge/MergeOutput.h"
#include "merge/MergedFile.h"
#include "merge/MergedFileName.h"
#include "platform/FileHandle.h"
#include "platform/Location.h"
#include "platform/StandardDescriptors.h"
#include "platform/StandardFolders.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <variant>

#include <unistd.h>

namespace merge {

using platform::FileError;
using platform::FileHandle;

namespace {

constexpr std::size_t kReadSize = 32768;

// The closing three backticks always start a line, and an empty line ends the block.
constexpr QByteArrayView kClosingFence("\n```\n\n", 6);

const FileError kNameNotUtf8{EILSEQ, QStringLiteral("The file name is not valid UTF-8")};

// Why a merge stopped, told by its message. A refused merge is told by the message alone and
// leaves nothing behind; a step that failed is told on the console as well, and what the merge
// wrote stays under the merged file's name.
struct MergeFailure {
    QString message;
    bool refused = false;
};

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
    const QByteArray line = platform::forTerminal(STDOUT_FILENO, text, true).toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

MergeFailure refused(const QString& message)
{
    return MergeFailure{message, true};
}

MergeFailure cannotOpen(const QString& name)
{
    return refused(QStringLiteral("Cannot open ") + name + QStringLiteral(" for writing."));
}

MergeFailure stepFailed(const QUrl& file, MergeStep::Kind kind, const FileError& error)
{
    return MergeFailure{QStringLiteral("Failed while ") + actionOf(kind) + QStringLiteral(" for file: ") +
                        platform::lastPathComponent(file) + QStringLiteral("\nError: ") + error.description};
}

MergeFailure writeFailed(const QList<QUrl>& files, const MergeWriteFailure& failure)
{
    return stepFailed(files.at(failure.step.input), failure.step.kind, failure.error);
}

// A copy that fails is told only once the steps before it are written, so an earlier step that
// cannot be written is the one told.
MergeFailure copyFailed(MergeOutput& out, const QList<QUrl>& files, qsizetype index, const FileError& error)
{
    if (std::optional<MergeWriteFailure> failure = out.flush())
        return writeFailed(files, *failure);
    return stepFailed(files.at(index), MergeStep::Kind::Data, error);
}

// Opens the merged file, or says why it cannot be written. A save folder that is no local folder,
// or whose name Qt cannot hold, fails like a missing one.
std::variant<MergedFile, MergeFailure> openMergedFile(const QUrl& saveFolder, const QString& name,
                                                      const QList<QUrl>& files)
{
    const std::optional<QByteArray> folder = saveFolder.isLocalFile() ? exactPath(saveFolder) : std::nullopt;
    std::optional<MergedFile> merged = folder && !folder->isEmpty()
                                           ? MergedFile::create(*folder, QFile::encodeName(name), files)
                                           : std::nullopt;
    if (!merged)
        return cannotOpen(name);
    return std::move(*merged);
}

// Stopped on request: like a refusal, nothing is kept and nothing is written to the console.
MergeFailure stopped()
{
    return refused(QStringLiteral("The merge was stopped."));
}

// Puts one input's block after what is already in out.
std::optional<MergeFailure> copyInput(MergeOutput& out, MergedFile& merged, const QList<QUrl>& files,
                                      qsizetype index, const QString& name, const std::stop_token& stop)
{
    const QUrl& file = files.at(index);

    const MergeStep header{index, MergeStep::Kind::Header};
    if (std::optional<MergeWriteFailure> failure = out.append(openingFence(file), header))
        return writeFailed(files, *failure);

    const std::optional<QByteArray> inputPath = exactPath(file);
    if (!inputPath)
        return copyFailed(out, files, index, kNameNotUtf8);
    platform::FileResult<FileHandle> opened = FileHandle::forReading(*inputPath);
    if (!opened)
        return copyFailed(out, files, index, opened.error);
    FileHandle& input = *opened.value;
    // The merged file itself, reached through a name that leads to it only now: reading it would
    // never end.
    if (input.identity() == merged.handle().identity()) {
        out.discard();
        return cannotOpen(name);
    }

    // Each step reads at most one chunk; the first step that reads nothing ends the copy, and so
    // does reaching the size the file had when it was opened, however much is added meanwhile.
    const std::optional<std::size_t> size = input.sizeAtOpening();
    std::size_t copied = 0;
    const MergeStep data{index, MergeStep::Kind::Data};
    while (!size || copied < *size) {
        if (stop.stop_requested())
            return stopped();
        std::span<char> room;
        const std::size_t want = size ? std::min(kReadSize, *size - copied) : kReadSize;
        if (std::optional<MergeWriteFailure> failure = out.reserve(want, data, room))
            return writeFailed(files, *failure);
        const platform::FileResult<std::size_t> got = input.read(room);
        if (!got)
            return copyFailed(out, files, index, got.error);
        if (*got.value == 0)
            break;
        out.commit(*got.value, data);
        copied += *got.value;
    }
    input.close();

    const MergeStep footer{index, MergeStep::Kind::Footer};
    if (std::optional<MergeWriteFailure> failure = out.append(kClosingFence, footer))
        return writeFailed(files, *failure);
    return std::nullopt;
}

// Writes out what is still gathered, then makes the merged file stay: flushed once, after the last
// input, closed and given its name. A merge whose flush or close fails has not saved its file.
std::optional<MergeFailure> finish(MergeOutput& out, MergedFile& merged, const QList<QUrl>& files,
                                   const QString& name)
{
    if (std::optional<MergeWriteFailure> failure = out.flush())
        return writeFailed(files, *failure);
    if (std::optional<MergedFile::SaveFailure> failure = merged.save()) {
        if (failure->nameTaken)
            return cannotOpen(name);
        return MergeFailure{QStringLiteral("Failed while saving ") + name + QStringLiteral("\nError: ") +
                            failure->error.description};
    }
    return std::nullopt;
}

// The whole merge: the merged file's location, or why it stopped.
std::variant<QUrl, MergeFailure> mergeFiles(const QList<QUrl>& files, const std::optional<QUrl>& outputDir,
                                            const std::stop_token& stop)
{
    if (files.isEmpty())
        return refused(QStringLiteral("No files were dropped."));

    const std::optional<QUrl> saveFolder = outputDir ? outputDir : platform::downloadsFolder();
    if (!saveFolder)
        return refused(QStringLiteral("No Downloads folder was found. Choose a save folder first."));

    const QString name = mergedFileName(files, QDateTime::currentDateTimeUtc());
    std::variant<MergedFile, MergeFailure> opened = openMergedFile(*saveFolder, name, files);
    if (auto* failure = std::get_if<MergeFailure>(&opened))
        return std::move(*failure);
    MergedFile& merged = std::get<MergedFile>(opened);

    MergeOutput out(merged.handle());
    std::optional<MergeFailure> failure;
    for (qsizetype index = 0; !failure && index < files.size(); ++index)
        failure = stop.stop_requested() ? stopped() : copyInput(out, merged, files, index, name, stop);
    if (!failure)
        failure = stop.stop_requested() ? stopped() : finish(out, merged, files, name);
    if (failure) {
        if (failure->refused)
            merged.discard();
        else
            merged.keepPartial();
        return std::move(*failure);
    }
    return platform::appendingPathComponent(*saveFolder, name);
}

void report(const MergeFailure& failure, const MergeManager::Completion& completion)
{
    if (!failure.refused)
        writeConsoleLine(QStringLiteral("❌ ") + failure.message);
    completion(false, failure.message);
}

} // namespace

void MergeManager::merge(const QList<QUrl>& files, const std::optional<QUrl>& outputDir,
                         const Completion& completion, std::stop_token stop)
{
    std::variant<QUrl, MergeFailure> outcome = mergeFiles(files, outputDir, stop);
    if (const auto* failure = std::get_if<MergeFailure>(&outcome)) {
        report(*failure, completion);
        return;
    }
    lastOutputURL = std::get<QUrl>(std::move(outcome));
    completion(true, std::nullopt);
}

} // namespace merge

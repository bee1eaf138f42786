// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeManager.h"

#include "merge/MergeOutput.h"
#include "merge/MergedFile.h"
#include "merge/MergedFileName.h"
#include "platform/FileHandle.h"
#include "platform/Location.h"
#include "platform/StandardFolders.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <variant>

namespace merge {

using platform::FileError;
using platform::FileHandle;

namespace {

constexpr std::size_t kReadSize = 32768;

// "\n```\n\n": the closing three backticks always start a line, and an empty line ends the block.
constexpr QByteArrayView kClosingFence("\n```\n\n", 6);

const FileError kNameNotUtf8{EILSEQ, QStringLiteral("The file name is not valid UTF-8")};

// Why a merge stopped: refused with a message told as it stands, or a step that failed on an
// input, told with the step's action, the input's name and the system's reason.
struct MergeFailure {
    struct Refused {
        QString message;
    };
    struct StepFailed {
        QUrl file;
        QString action;
        FileError error;
    };
    // The merged file, all written, could not be made to stay: the system's reason is told.
    struct SaveFailed {
        FileError error;
    };
    std::variant<Refused, StepFailed, SaveFailed> reason;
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
    const QByteArray line = text.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, static_cast<std::size_t>(line.size()), stdout);
    std::fflush(stdout);
}

QString cannotOpen(const QString& name)
{
    return QStringLiteral("Cannot open ") + name + QStringLiteral(" for writing.");
}

MergeFailure stepFailed(const QUrl& file, MergeStep::Kind kind, const FileError& error)
{
    return MergeFailure{MergeFailure::StepFailed{file, actionOf(kind), error}};
}

MergeFailure stepFailed(const QUrl& file, const QString& action, const FileError& error)
{
    return MergeFailure{MergeFailure::StepFailed{file, action, error}};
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
        return MergeFailure{MergeFailure::Refused{cannotOpen(name)}};
    return std::move(*merged);
}

// Puts one input's block after what is already in out.
std::optional<MergeFailure> copyInput(MergeOutput& out, MergedFile& merged, const QList<QUrl>& files,
                                      qsizetype index, const QString& name)
{
    const QUrl& file = files.at(index);
    const auto writeFailed = [&files](const MergeWriteFailure& failure) {
        return stepFailed(files.at(failure.step.input), failure.step.kind, failure.error);
    };
    // A copy that fails is told only once the steps before it are written, so an earlier step
    // that cannot be written is the one told.
    const auto copyFailed = [&](const FileError& error) {
        if (std::optional<MergeWriteFailure> failure = out.flush())
            return writeFailed(*failure);
        return stepFailed(file, QStringLiteral("copying data"), error);
    };

    const MergeStep header{index, MergeStep::Kind::Header};
    if (std::optional<MergeWriteFailure> failure = out.append(openingFence(file), header))
        return writeFailed(*failure);

    const std::optional<QByteArray> inputPath = exactPath(file);
    if (!inputPath)
        return copyFailed(kNameNotUtf8);
    platform::FileResult<FileHandle> opened = FileHandle::forReading(*inputPath);
    if (!opened)
        return copyFailed(opened.error);
    FileHandle& input = *opened.value;
    // The merged file itself, reached through a name that leads to it only now: reading it would
    // never end.
    if (input.identity() == merged.handle().identity()) {
        out.discard();
        return MergeFailure{MergeFailure::Refused{cannotOpen(name)}};
    }

    // Each step reads at most one chunk; the first step that reads nothing ends the copy, and so
    // does reaching the size the file had when it was opened, however much is added meanwhile.
    const std::optional<std::size_t> size = input.sizeAtOpening();
    std::size_t copied = 0;
    const MergeStep data{index, MergeStep::Kind::Data};
    while (!size || copied < *size) {
        std::span<char> room;
        const std::size_t want = size ? std::min(kReadSize, *size - copied) : kReadSize;
        if (std::optional<MergeWriteFailure> failure = out.reserve(want, room))
            return writeFailed(*failure);
        const platform::FileResult<std::size_t> got = input.read(room);
        if (!got)
            return copyFailed(got.error);
        if (*got.value == 0)
            break;
        out.commit(*got.value, data);
        copied += *got.value;
    }
    input.close();

    const MergeStep footer{index, MergeStep::Kind::Footer};
    if (std::optional<MergeWriteFailure> failure = out.append(kClosingFence, footer))
        return writeFailed(*failure);
    return std::nullopt;
}

// Writes out what is still gathered, then makes the merged file stay: flushed once, after the last
// input, closed and given its name. A merge whose flush or close fails has not saved its file.
std::optional<MergeFailure> finish(MergeOutput& out, MergedFile& merged, const QList<QUrl>& files,
                                   const QString& name)
{
    if (std::optional<MergeWriteFailure> failure = out.flush())
        return stepFailed(files.at(failure->step.input), failure->step.kind, failure->error);
    if (std::optional<MergedFile::SaveFailure> failure = merged.save()) {
        if (failure->nameTaken)
            return MergeFailure{MergeFailure::Refused{cannotOpen(name)}};
        return MergeFailure{MergeFailure::SaveFailed{failure->error}};
    }
    return std::nullopt;
}

void reportFailure(const QString& message, const MergeManager::Completion& completion)
{
    writeConsoleLine(QStringLiteral("❌ ") + message);
    completion(false, message);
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
    const auto fail = [&](const MergeFailure& failure) {
        if (const auto* refused = std::get_if<MergeFailure::Refused>(&failure.reason))
            completion(false, refused->message);
        else if (const auto* step = std::get_if<MergeFailure::StepFailed>(&failure.reason))
            handleMergeFailure(step->file, step->action, step->error, completion);
        else if (const auto* save = std::get_if<MergeFailure::SaveFailed>(&failure.reason))
            reportFailure(QStringLiteral("Failed while saving ") + name + QStringLiteral("\nError: ") +
                              save->error.description,
                          completion);
    };

    std::variant<MergedFile, MergeFailure> opened = openMergedFile(*saveFolder, name, files);
    if (const auto* failure = std::get_if<MergeFailure>(&opened)) {
        fail(*failure);
        return;
    }
    MergedFile& merged = std::get<MergedFile>(opened);

    MergeOutput out(merged.handle());
    std::optional<MergeFailure> failure;
    for (qsizetype index = 0; !failure && index < files.size(); ++index)
        failure = copyInput(out, merged, files, index, name);
    if (!failure)
        failure = finish(out, merged, files, name);
    if (failure) {
        // A failed merge leaves what it wrote under the merged file's name, unless it was refused.
        if (std::holds_alternative<MergeFailure::Refused>(failure->reason))
            merged.discard();
        else
            merged.keepPartial();
        fail(*failure);
        return;
    }

    lastOutputURL = outputURL;
    completion(true, std::nullopt);
}

void MergeManager::handleMergeFailure(const QUrl& file, const QString& action, const FileError& error,
                                      const Completion& completion)
{
    const QString message = QStringLiteral("Failed while ") + action + QStringLiteral(" for file: ") +
                            platform::lastPathComponent(file) + QStringLiteral("\nError: ") +
                            error.description;
    reportFailure(message, completion);
}

} // namespace merge

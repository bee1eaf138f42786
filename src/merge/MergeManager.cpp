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
#include <variant>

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
    std::variant<Refused, StepFailed> reason;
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
std::variant<FileHandle, MergeFailure> openMergedFile(const QUrl& saveFolder, const QUrl& outputURL,
                                                      const QString& name, const QList<QUrl>& files)
{
    std::optional<FileHandle> output;
    if (saveFolder.isLocalFile() && exactPath(saveFolder))
        output = createMergedFile(outputURL, files);
    if (!output)
        return MergeFailure{MergeFailure::Refused{cannotOpen(name)}};
    return std::move(*output);
}

// Puts one input's block after what is already in out.
std::optional<MergeFailure> copyInput(MergeOutput& out, FileHandle& output, const QList<QUrl>& files,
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

    if (std::optional<MergeWriteFailure> failure = out.append(openingFence(file), {index, MergeStep::Kind::Header}))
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
    if (input.identity() == output.identity()) {
        input.close();
        out.discard();
        output.truncate();
        return MergeFailure{MergeFailure::Refused{cannotOpen(name)}};
    }

    // Each step reads at most one chunk; the first step that reads nothing ends the copy.
    const MergeStep data{index, MergeStep::Kind::Data};
    for (;;) {
        std::span<char> room;
        if (std::optional<MergeWriteFailure> failure = out.reserve(kReadSize, room))
            return writeFailed(*failure);
        const platform::FileResult<std::size_t> got = input.read(room);
        if (!got)
            return copyFailed(got.error);
        if (*got.value == 0)
            break;
        out.commit(*got.value, data);
    }
    input.close();

    if (std::optional<MergeWriteFailure> failure = out.append(kClosingFence, {index, MergeStep::Kind::Footer}))
        return writeFailed(*failure);
    return std::nullopt;
}

// Writes out what is still gathered and flushes the merged file once, after the last input; the
// merge stands even if the flush fails.
std::optional<MergeFailure> finish(MergeOutput& out, FileHandle& output, const QList<QUrl>& files)
{
    if (std::optional<MergeWriteFailure> failure = out.flush())
        return stepFailed(files.at(failure->step.input), failure->step.kind, failure->error);
    output.synchronize();
    return std::nullopt;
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
    const auto fail = [&completion](const MergeFailure& failure) {
        if (const auto* refused = std::get_if<MergeFailure::Refused>(&failure.reason))
            completion(false, refused->message);
        else if (const auto* step = std::get_if<MergeFailure::StepFailed>(&failure.reason))
            handleMergeFailure(step->file, step->action, step->error, completion);
    };

    std::variant<FileHandle, MergeFailure> opened = openMergedFile(*saveFolder, outputURL, name, files);
    if (const auto* failure = std::get_if<MergeFailure>(&opened)) {
        fail(*failure);
        return;
    }
    FileHandle& output = std::get<FileHandle>(opened);

    MergeOutput out(output);
    for (qsizetype index = 0; index < files.size(); ++index) {
        if (std::optional<MergeFailure> failure = copyInput(out, output, files, index, name)) {
            fail(*failure);
            return;
        }
    }
    if (std::optional<MergeFailure> failure = finish(out, output, files)) {
        fail(*failure);
        return;
    }

    lastOutputURL = outputURL;
    completion(true, std::nullopt);
    output.close();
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

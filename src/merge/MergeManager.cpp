// SPDX-License-Identifier: GPL-3.0-or-later
#include "merge/MergeManager.h"

#include "merge/MergeInputs.h"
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
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <unistd.h>

namespace merge {

using platform::FileError;
using platform::FileHandle;

namespace {

// Reads as large as the gathering buffer: a large input takes a read and a write per 256 KiB.
constexpr std::size_t kReadSize = MergeOutput::kCapacity;

// The opening fence is three backticks, the input's name and a line feed. The closing three
// backticks always start a line, and an empty line ends the block.
constexpr QByteArrayView kFenceMark("```", 3);
constexpr QByteArrayView kLineFeed("\n", 1);
constexpr QByteArrayView kClosingFence("\n```\n\n", 6);

const FileError kNameNotUtf8{EILSEQ, QStringLiteral("The file name is not valid UTF-8")};

// Why a merge stopped, told by its message. A refused merge is told by the message alone and
// leaves nothing behind; a step that failed is told on the console as well, and what the merge
// wrote stays under the merged file's name.
struct MergeFailure {
    QString message;
    bool refused = false;
};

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

// What the copy needs of one input: the name its opening fence shows, and its path, NUL-terminated,
// in the system's own encoding.
struct InputBytes {
    QByteArrayView shown;
    std::optional<QByteArrayView> path; // nothing when the name is not UTF-8
    qsizetype name = 0; // where the last component starts in the path; 0 when it cannot be split
};

// The shown name and path of every input, made before the copying starts so that the copy of each
// of many small files costs no more than the system calls it makes. Inputs given by their locations
// have theirs made all at once, in one array of bytes. An input given by a plain path needs nothing
// made: its name is its own last bytes; any other path has its name and path made from its location
// then.
class PreparedInputs final {
public:
    explicit PreparedInputs(const MergeInputs& files)
        : m_files(files)
    {
        if (files.byPaths())
            return;
        m_prepared.reserve(static_cast<std::size_t>(files.size()));
        for (qsizetype index = 0; index < files.size(); ++index)
            m_prepared.push_back(prepare(files.location(index), m_bytes));
    }
    Q_DISABLE_COPY_MOVE(PreparedInputs)

    // Valid until the next call.
    InputBytes at(qsizetype index)
    {
        if (!m_files.byPaths())
            return view(m_prepared[static_cast<std::size_t>(index)], m_bytes);
        if (const std::optional<QByteArrayView> plain = m_files.plainPath(index)) {
            // A folder named with a "/" at its end has its name told by its location. A plain path
            // starts with a "/".
            const auto* slash = static_cast<const char*>(
                ::memrchr(plain->data(), '/', static_cast<std::size_t>(plain->size())));
            const qsizetype name = slash + 1 - plain->data();
            if (name < plain->size())
                return {plain->sliced(name), plain, name};
        }
        m_made.resize(0);
        return view(prepare(m_files.location(index), m_made), m_made);
    }

private:
    struct Input {
        qsizetype shown = 0;
        qsizetype shownSize = 0;
        qsizetype path = -1; // -1 when the name is not UTF-8
        qsizetype pathSize = 0;
        qsizetype name = 0;
    };

    static InputBytes view(const Input& input, const QByteArray& bytes)
    {
        InputBytes made{{bytes.constData() + input.shown, input.shownSize}, std::nullopt, input.name};
        if (input.path >= 0)
            made.path = QByteArrayView(bytes.constData() + input.path, input.pathSize);
        return made;
    }

    // Puts the input's shown name and path after the bytes.
    static Input prepare(const QUrl& file, QByteArray& bytes)
    {
        Input input;
        const std::optional<QByteArray> native = exactPath(file);
        // A path that is exactly the location's bytes ends in the name shown, unless it names a
        // folder with a "/" at its end.
        const qsizetype slash = native ? native->lastIndexOf('/') : -1;
        const bool split = slash >= 0 && slash + 1 < native->size();
        input.shown = bytes.size();
        if (split)
            bytes.append(native->constData() + slash + 1, native->size() - slash - 1);
        else
            bytes.append(platform::lastPathComponent(file).toUtf8());
        input.shownSize = bytes.size() - input.shown;
        if (native) {
            input.path = bytes.size();
            input.pathSize = native->size();
            input.name = split ? slash + 1 : 0;
            bytes.append(*native).append('\0');
        }
        return input;
    }

    const MergeInputs& m_files;
    QByteArray m_bytes;
    std::vector<Input> m_prepared;
    // The shown name and path of the input given by a path being copied.
    QByteArray m_made;
};

// Compared without Qt's general comparison, which costs more than the bytes of a folder's path.
bool sameBytes(std::string_view bytes, QByteArrayView other)
{
    return std::equal(bytes.begin(), bytes.end(), other.begin(), other.end());
}

// Opens inputs one after another, each relative to a handle on its folder that is kept for as long
// as the inputs that follow share that folder.
class InputOpener final {
public:
    platform::FileResult<FileHandle> open(QByteArrayView path, qsizetype name)
    {
        // The path's bytes are followed by a NUL, so views of them can be handed to the system.
        if (name > 0) {
            const QByteArrayView folder = path.first(name);
            if (!m_folder || !sameBytes(m_folderPath, folder)) {
                m_folderPath.assign(folder.data(), static_cast<std::size_t>(folder.size()));
                // Made while the handle before is open, which then tells of their file system.
                m_folder = FileHandle::folderForNames(
                    QByteArray::fromRawData(m_folderPath.c_str(),
                                            static_cast<qsizetype>(m_folderPath.size())),
                    m_folder ? &*m_folder : nullptr);
            }
            // Without a folder handle the whole path is opened, so it fails as the system says.
            if (m_folder)
                return FileHandle::forReading(QByteArray::fromRawData(path.data() + name, path.size() - name),
                                              &*m_folder);
        }
        return FileHandle::forReading(QByteArray::fromRawData(path.data(), path.size()));
    }

private:
    std::string m_folderPath;
    std::optional<FileHandle> m_folder;
};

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

MergeFailure writeFailed(const MergeInputs& files, const MergeWriteFailure& failure)
{
    return stepFailed(files.location(failure.step.input), failure.step.kind, failure.error);
}

// A copy that fails is told only once the steps before it are written, so an earlier step that
// cannot be written is the one told.
MergeFailure copyFailed(MergeOutput& out, const MergeInputs& files, qsizetype index, const FileError& error)
{
    if (std::optional<MergeWriteFailure> failure = out.flush())
        return writeFailed(files, *failure);
    return stepFailed(files.location(index), MergeStep::Kind::Data, error);
}

// Opens the merged file, or says why it cannot be written. A save folder that is no local folder,
// or whose name Qt cannot hold, fails like a missing one.
std::variant<MergedFile, MergeFailure> openMergedFile(const QUrl& saveFolder, const QString& name,
                                                      const MergeInputs& files)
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

// The opening fence in its three pieces, each gathered where it fits, as the one step they make:
// the same bytes and the same failures as the fence appended whole, without making it.
std::optional<MergeWriteFailure> appendOpeningFence(MergeOutput& out, QByteArrayView shown, MergeStep header)
{
    if (std::optional<MergeWriteFailure> failure = out.append(kFenceMark, header))
        return failure;
    if (std::optional<MergeWriteFailure> failure = out.append(shown, header))
        return failure;
    return out.append(kLineFeed, header);
}

// Puts one input's block after what is already in out.
std::optional<MergeFailure> copyInput(MergeOutput& out, platform::FileIdentity target,
                                      const MergeInputs& files, PreparedInputs& prepared, InputOpener& opener,
                                      qsizetype index, const QString& name, const std::stop_token& stop)
{
    const InputBytes bytes = prepared.at(index);

    const MergeStep header{index, MergeStep::Kind::Header};
    if (std::optional<MergeWriteFailure> failure = appendOpeningFence(out, bytes.shown, header))
        return writeFailed(files, *failure);

    if (!bytes.path)
        return copyFailed(out, files, index, kNameNotUtf8);
    platform::FileResult<FileHandle> opened = opener.open(*bytes.path, bytes.name);
    if (!opened)
        return copyFailed(out, files, index, opened.error);
    FileHandle& input = *opened.value;
    // The merged output itself, reached through a name that leads to it only now: reading it would
    // never end.
    if (input.identity() == target) {
        out.discard();
        return cannotOpen(name);
    }

    // Each step reads at most one chunk; the first step that reads nothing ends the copy, and so
    // does reaching the size the file had when it was opened, however much is added meanwhile.
    const std::optional<std::size_t> size = input.sizeAtOpening();
    std::size_t copied = 0;
    const MergeStep data{index, MergeStep::Kind::Data};
    if (size && *size >= MergeOutput::kStraightFrom) {
        while (copied < *size) {
            if (stop.stop_requested())
                return stopped();
            std::size_t moved = 0;
            if (std::optional<MergeWriteFailure> failure = out.copyFrom(input, *size - copied, data, moved))
                return writeFailed(files, *failure);
            // The reads below go on from where the kernel stopped, and find the end or the error.
            if (moved == 0)
                break;
            copied += moved;
        }
    }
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

// Puts every input's block after what is already in out, in order, into the output whose identity
// is target and which the user knows by name.
std::optional<MergeFailure> copyInputs(MergeOutput& out, platform::FileIdentity target,
                                       const MergeInputs& files, const QString& name,
                                       const std::stop_token& stop)
{
    PreparedInputs prepared(files);
    InputOpener opener;
    for (qsizetype index = 0; index < files.size(); ++index) {
        if (stop.stop_requested())
            return stopped();
        if (std::optional<MergeFailure> failure =
                copyInput(out, target, files, prepared, opener, index, name, stop))
            return failure;
    }
    return std::nullopt;
}

// Writes out what is still gathered, then makes the merged file stay: flushed once, after the last
// input, closed and given its name. A merge whose flush or close fails has not saved its file.
std::optional<MergeFailure> finish(MergeOutput& out, MergedFile& merged, const MergeInputs& files,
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
std::variant<QUrl, MergeFailure> mergeFiles(const MergeInputs& files, const std::optional<QUrl>& outputDir,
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
    std::optional<MergeFailure> failure = copyInputs(out, merged.handle().identity(), files, name, stop);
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

void MergeManager::merge(const MergeInputs& files, const std::optional<QUrl>& outputDir,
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

void MergeManager::mergeInto(const MergeInputs& files, FileHandle& output, const Completion& completion)
{
    if (files.isEmpty()) {
        report(refused(QStringLiteral("No files were dropped.")), completion);
        return;
    }
    MergeOutput out(output);
    std::optional<MergeFailure> failure =
        copyInputs(out, output.identity(), files, QStringLiteral("standard output"), {});
    if (!failure) {
        if (std::optional<MergeWriteFailure> unwritten = out.flush())
            failure = writeFailed(files, *unwritten);
    }
    if (failure) {
        report(*failure, completion);
        return;
    }
    completion(true, std::nullopt);
}

} // namespace merge

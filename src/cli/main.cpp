// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolo-merge: the merge engine from a terminal.
//
//   tarvolo-merge [-o DIR | --output-dir DIR | --stdout] [--copy] [--stats] [--files-from LIST [-0]]
//                 FILE...
//
// Exit status 0 when the merged file was written (its path on standard output) or, with --stdout,
// the merged bytes, and with --copy its text is on the clipboard; 1 when the merge failed, or the
// copy (the reason on standard error), 2 when the command line was wrong (the usage on standard
// error).

#include "intake/BlockedExtensions.h"
#include "merge/MergeInputs.h"
#include "merge/MergeManager.h"
#include "merge/MergeSummary.h"
#include "platform/ClipboardKeeper.h"
#include "platform/DropItem.h"
#include "platform/FileHandle.h"
#include "platform/Location.h"
#include "platform/RemovedOnSignal.h"
#include "platform/StandardDescriptors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr int kExitMerged = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

QString forStream(std::FILE* stream, const QString& text, bool keepLineFeeds)
{
    return platform::forTerminal(::fileno(stream), text, keepLineFeeds);
}

// False when the stream could not take the text, as a closed pipe cannot.
bool print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = forStream(stream, text, true).toLocal8Bit();
    const std::size_t size = static_cast<std::size_t>(bytes.size());
    return std::fwrite(bytes.constData(), 1, size, stream) == size && std::fflush(stream) == 0;
}

// What goes to standard output is the result; a reader that has gone is a failure, told on
// standard error.
int printResult(const QString& text, int status)
{
    if (print(stdout, text))
        return status;
    const int code = errno;
    print(stderr, QCoreApplication::applicationName() +
                      QStringLiteral(": Cannot write to standard output: ") +
                      QString::fromLocal8Bit(std::strerror(code)) + u'\n');
    return kExitFailed;
}

int usageError(const QCommandLineParser& parser, const QString& problem)
{
    print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + problem +
                      QStringLiteral("\n\n") + parser.helpText());
    return kExitUsage;
}

// The command line is read as Latin-1, one character a byte, so each argument's bytes come back
// exactly: a file name need not be UTF-8, and the engine decides about such a name as it does for
// a dropped one.
QString argumentText(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

// Text made of arguments (the parser's error names the option), as the system's text to show.
QString shown(const QString& text)
{
    return QFile::decodeName(text.toLatin1());
}

// A command-line path as a file location, taken as the kernel takes it from this process.
QUrl location(const QByteArray& current, const QString& argument)
{
    return platform::fileLocation(platform::joinedPath(current, argument.toLatin1()));
}

// Whether a plain path's extension (platform::plainPathExtension) is `extension`, a path's
// extension that is not empty, told from the path's last bytes: they are a dot and the extension,
// which holds neither a dot nor a slash, after a byte that is not the slash starting the name.
// False says nothing: the extension is then found.
bool endsInExtension(QByteArrayView plainPath, QByteArrayView extension)
{
    const qsizetype size = extension.size();
    if (size == 0 || plainPath.size() < size + 3)
        return false;
    const char* dot = plainPath.data() + plainPath.size() - size - 1;
    return *dot == '.' && dot[-1] != '/' && std::equal(extension.begin(), extension.end(), dot + 1);
}

// Whether the input at this path is refused as a drop refuses it (intake::isBlocked): a plain
// path's extension is read from its bytes, the same text its location gives (plain:
// platform::isPlainPath(path)). Many inputs share one extension, so the last one's answer is kept.
bool isRefused(QByteArrayView path, bool plain)
{
    if (!plain)
        return intake::isBlocked(intake::blockedExtensions(), platform::fileLocation(path.toByteArray()));
    static std::optional<QByteArray> lastExtension;
    static bool lastRefused = false;
    if (lastExtension && endsInExtension(path, *lastExtension))
        return lastRefused;
    const QByteArrayView extension = platform::plainPathExtension(path);
    // Without Qt's general comparison, which costs more than the few bytes compared.
    if (!lastExtension ||
        !std::equal(extension.begin(), extension.end(), lastExtension->begin(), lastExtension->end())) {
        lastExtension = extension.toByteArray();
        lastRefused = intake::blockedExtensions().contains(QString::fromLatin1(extension).toLower());
    }
    return lastRefused;
}

// Where the options end: after the first "--", after which every argument is a name, held as the
// bytes it is and never made text (tens of thousands of names would take their size three times
// over as QStrings); or at the end. Only an option that takes a value can take that "--" as it.
qsizetype endOfOptions(const std::vector<const char*>& given)
{
    const auto doubleDash = std::find_if(
        given.begin(), given.end(), [](const char* argument) { return std::strcmp(argument, "--") == 0; });
    return doubleDash == given.end() ? static_cast<qsizetype>(given.size()) : doubleDash - given.begin() + 1;
}

// The names of a --files-from list, one a line or, with -0, ended by NUL bytes, taken byte for byte
// (spaces, a leading "-", a carriage return are part of the name) and held as the command line's
// are, one character a byte; empty entries name nothing and are skipped. "-" reads standard input.
std::optional<QStringList> readList(const QString& list, char separator, QString& problem)
{
    QFile file;
    bool opened = false;
    if (list == QStringLiteral("-")) {
        opened = file.open(stdin, QIODevice::ReadOnly);
    } else {
        // By its exact bytes, and whatever it is: a pipe such as the shell's <(...) is read too.
        const int fd = ::open(list.toLatin1().constData(), O_RDONLY | O_CLOEXEC);
        opened = fd >= 0 && file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle);
        if (fd < 0)
            problem = platform::FileError::fromErrno(errno).description;
    }
    QByteArray bytes;
    if (opened)
        bytes = file.readAll();
    if (!opened || file.error() != QFileDevice::NoError) {
        problem = QStringLiteral("Cannot read the list of files ") + shown(list) + QStringLiteral(": ") +
                  (problem.isEmpty() ? file.errorString() : problem);
        return std::nullopt;
    }
    QStringList names;
    for (const QByteArray& name : bytes.split(separator)) {
        if (name.isEmpty())
            continue;
        // The system would take a name only up to a NUL byte: that is another file's name.
        if (name.contains('\0')) {
            problem =
                QStringLiteral("Cannot use a name that holds a NUL byte (is the list NUL-separated? then "
                               "give -0): ") +
                QFile::decodeName(name.left(name.indexOf('\0')));
            return std::nullopt;
        }
        names.append(argumentText(name));
    }
    return names;
}

// With --stdout the merged bytes go out through a descriptor of their own, and descriptor 1 is
// pointed at /dev/null: the engine's console line for a failed step must not join the merged bytes
// (the message reaches standard error all the same).
std::optional<platform::FileHandle> takeStandardOutput()
{
    platform::FileResult<platform::FileHandle> output = platform::FileHandle::duplicating(STDOUT_FILENO);
    if (!output) {
        print(stderr, QCoreApplication::applicationName() +
                          QStringLiteral(": Cannot write to standard output: ") + output.error.description +
                          u'\n');
        return std::nullopt;
    }
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null >= 0) {
        ::dup2(null, STDOUT_FILENO);
        ::close(null);
    }
    return std::move(*output.value);
}

// The merged file's text onto the clipboard, served by the keeper after this command has returned,
// until another program copies. Why it is not there, or nothing.
std::optional<QString> copyToClipboard(const QString& path)
{
    using platform::ClipboardKeeper;
    const ClipboardKeeper::Outcome kept = ClipboardKeeper::copyFile(path, QString());
    if (std::holds_alternative<ClipboardKeeper::Copied>(kept))
        return std::nullopt;
    if (const auto* notHere = std::get_if<ClipboardKeeper::NotHere>(&kept)) {
        return notHere->installed ? QStringLiteral("no clipboard could be reached (no display of "
                                                   "WAYLAND_DISPLAY or DISPLAY answered, or none lets a "
                                                   "program without a window set its clipboard)")
                                  : QStringLiteral("the clipboard program tarvolo-clipboard is missing "
                                                   "or cannot be run");
    }
    switch (std::get<platform::Utf8Failure>(kept)) {
    case platform::Utf8Failure::NotUtf8:
        return QStringLiteral("it is not UTF-8 text");
    case platform::Utf8Failure::TooLarge:
        return QStringLiteral("it is too large for the memory available");
    case platform::Utf8Failure::Unreadable:
        break;
    }
    return QStringLiteral("the copy failed");
}

} // namespace

int main(int argc, char* argv[])
{
    platform::openClosedStandardDescriptors();
    // A merge stuck reading a stalled file system still ends at once on SIGTERM or Ctrl+C.
    platform::takeEndingSignalsOnOwnThread();
    // A closed standard output fails the write that meets it, which is then told.
    std::signal(SIGPIPE, SIG_IGN);
    // Qt takes some arguments for itself (such as "-qmljsdebugger=...") out of argv, even after
    // "--"; the command line is read as it was given.
    const std::vector<const char*> given(argv, argv + argc);
    const qsizetype optionsEnd = endOfOptions(given);
    QStringList commandLine;
    for (qsizetype i = 0; i < optionsEnd; ++i)
        commandLine.append(argumentText(QByteArray(given[static_cast<std::size_t>(i)])));
    // Qt is shown the options alone: it would look at each of tens of thousands of names after "--"
    // for options of its own, and they are read from `given` in any case.
    int qtArgc = static_cast<int>(optionsEnd);
    QCoreApplication app(qtArgc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvolo-merge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVOLO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Merges the files, in the order given, into one new text file in which every file is a "
        "fenced block, in DIR or the Downloads folder, or to standard output."));
    const QCommandLineOption outputDirOption(
        {QStringLiteral("o"), QStringLiteral("output-dir")},
        QStringLiteral("Write the merged file into <DIR> instead of the Downloads folder."),
        QStringLiteral("DIR"));
    parser.addOption(outputDirOption);
    const QCommandLineOption stdoutOption(
        QStringLiteral("stdout"),
        QStringLiteral("Write the merged text to standard output instead of a file; no file is made."));
    parser.addOption(stdoutOption);
    const QCommandLineOption filesFromOption(
        QStringLiteral("files-from"),
        QStringLiteral("Merge also the files named in <LIST>, one a line, after any FILE; - reads "
                       "standard input."),
        QStringLiteral("LIST"));
    parser.addOption(filesFromOption);
    const QCommandLineOption nullOption(
        {QStringLiteral("0"), QStringLiteral("null")},
        QStringLiteral("The names in the --files-from list end with a NUL byte, not a line feed."));
    parser.addOption(nullOption);
    const QCommandLineOption statsOption(
        QStringLiteral("stats"),
        QStringLiteral("After the merge, tell on standard error the number of files, the merged size "
                       "and an estimate of its tokens (UTF-8 bytes / 4), also when the copy of --copy "
                       "failed."));
    parser.addOption(statsOption);
    const QCommandLineOption copyOption(
        QStringLiteral("copy"),
        QStringLiteral("Also put the merged text on the clipboard, where it stays after this command "
                       "has returned, until another program copies. Fails (exit status 1) where no "
                       "clipboard can be reached."));
    parser.addOption(copyOption);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A file to merge; relative paths are taken against the current folder. At least "
                       "one FILE or a --files-from list."),
        QStringLiteral("[FILE...]"));

    bool parsed = parser.parse(commandLine);
    // Unless the "--" that seemed to end the options was the value of one: then they go on after it.
    std::span<const char* const> names = std::span(given).subspan(static_cast<std::size_t>(optionsEnd));
    const QString doubleDash = QStringLiteral("--");
    if (parsed && (parser.values(outputDirOption).contains(doubleDash) ||
                   parser.values(filesFromOption).contains(doubleDash))) {
        for (const char* argument : names)
            commandLine.append(argumentText(QByteArray(argument)));
        names = {};
        parsed = parser.parse(commandLine);
    }
    if (!parsed)
        return usageError(parser, shown(parser.errorText()));
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        return printResult(parser.helpText(), kExitMerged);
    if (parser.isSet(versionOption))
        return printResult(QCoreApplication::applicationName() + u' ' +
                               QCoreApplication::applicationVersion() + u'\n',
                           kExitMerged);

    const QByteArray current = platform::DropItem::currentFolder();
    const bool toStandardOutput = parser.isSet(stdoutOption);
    if (toStandardOutput && parser.isSet(outputDirOption))
        return usageError(parser,
                          QStringLiteral("--stdout makes no file, so --output-dir has no use with it."));
    const bool toClipboard = parser.isSet(copyOption);
    if (toStandardOutput && toClipboard)
        return usageError(parser, QStringLiteral("--copy copies the merged file's text, and --stdout makes "
                                                 "no file: pipe the output to the clipboard instead."));
    if (parser.isSet(nullOption) && !parser.isSet(filesFromOption))
        return usageError(parser,
                          QStringLiteral("-0 tells how the --files-from list is read; no list was given."));
    std::optional<QUrl> outputDir;
    if (parser.isSet(outputDirOption)) {
        const QString dir = parser.value(outputDirOption);
        if (dir.isEmpty())
            return usageError(parser, QStringLiteral("The folder given to --output-dir is empty."));
        outputDir = location(current, dir);
    }

    const QStringList arguments = parser.positionalArguments();
    QStringList listedNames;
    if (arguments.isEmpty() && names.empty() && !parser.isSet(filesFromOption))
        return usageError(parser, QStringLiteral("No FILE given."));
    // Before anything is merged: with no display named at all, no clipboard can be had.
    if (toClipboard && !platform::ClipboardKeeper::mayReachClipboard(QString())) {
        print(stderr, QCoreApplication::applicationName() +
                          QStringLiteral(": Cannot copy to the clipboard: no display is named (neither "
                                         "WAYLAND_DISPLAY nor DISPLAY is set).\n"));
        return kExitFailed;
    }
    if (parser.isSet(filesFromOption)) {
        QString problem;
        const std::optional<QStringList> listed =
            readList(parser.value(filesFromOption), parser.isSet(nullOption) ? '\0' : '\n', problem);
        if (!listed) {
            print(stderr, QCoreApplication::applicationName() + QStringLiteral(": ") + problem + u'\n');
            return kExitFailed;
        }
        listedNames = *listed;
    }

    // Refused exactly as a drop on the window refuses them, and named the same way. The inputs are
    // handed over as their paths: tens of thousands of them are held as little more than their bytes.
    merge::MergeInputs files;
    QStringList refusedNames;
    const auto take = [&](QByteArrayView argument) {
        files.appendJoinedPath(current, argument);
        const qsizetype last = files.size() - 1;
        const QByteArrayView path = files.givenPath(last);
        if (isRefused(path, files.plainPath(last).has_value())) {
            refusedNames.append(forStream(
                stderr, platform::lastPathComponent(platform::fileLocation(path.toByteArray())), false));
            files.removeLast();
        }
    };
    for (const QString& argument : arguments)
        take(argument.toLatin1());
    for (const char* argument : names)
        take(argument);
    for (const QString& argument : listedNames)
        take(argument.toLatin1());
    if (!refusedNames.isEmpty())
        print(stderr, intake::unsupportedFilesMessage(refusedNames) + u'\n');

    int status = kExitFailed;
    const auto failed = [&status](const std::optional<QString>& message) {
        print(stderr, message.value_or(QString()) + u'\n');
        status = kExitFailed;
    };
    qint64 mergedSize = 0;
    bool made = false; // the merged file, or the stream, is whole: what the stats line tells of
    if (toStandardOutput) {
        std::optional<platform::FileHandle> output = takeStandardOutput();
        if (!output)
            return kExitFailed;
        merge::MergeManager::mergeInto(files, *output, [&](bool success, std::optional<QString> message) {
            if (!success)
                return failed(message);
            mergedSize = output->written();
            made = true;
            status = kExitMerged;
        });
    } else {
        merge::MergeManager::merge(files, outputDir, [&](bool success, std::optional<QString> message) {
            if (!success)
                return failed(message);
            const QString path = merge::MergeManager::lastOutputURL->toLocalFile();
            mergedSize = QFileInfo(path).size();
            made = true;
            // One line: a line feed in the path is shown escaped on a terminal.
            status = printResult(forStream(stdout, path, false) + u'\n', kExitMerged);
            if (status != kExitMerged || !toClipboard)
                return;
            if (const std::optional<QString> why = copyToClipboard(path)) {
                print(stderr, QCoreApplication::applicationName() +
                                  QStringLiteral(": The merged file was not copied to the clipboard: ") +
                                  *why + QStringLiteral(".\n"));
                status = kExitFailed;
            }
        });
    }
    // Of the merge, whether or not its path could be printed or its text copied.
    if (made && parser.isSet(statsOption))
        print(stderr, merge::mergeSummary(files.size(), mergedSize) +
                          QStringLiteral(" (tokens estimated as UTF-8 bytes / 4)\n"));
    return status;
}

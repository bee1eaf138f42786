// SPDX-License-Identifier: GPL-3.0-or-later
// tarvolo-merge: the merge engine from a terminal.
//
//   tarvolo-merge [-o DIR | --output-dir DIR] FILE...
//
// Exit status 0 when the merged file was written (its path on standard output), 1 when the merge
// failed (the reason on standard error), 2 when the command line was wrong (the usage on standard
// error).

#include "intake/BlockedExtensions.h"
#include "merge/MergeManager.h"
#include "platform/DropItem.h"
#include "platform/Location.h"
#include "platform/RemovedOnSignal.h"
#include "platform/StandardDescriptors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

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
    QStringList commandLine;
    for (int i = 0; i < argc; ++i)
        commandLine.append(argumentText(QByteArray(argv[i])));
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvolo-merge"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TARVOLO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Merges the files, in the order given, into one new text file in which every file is a "
        "fenced block, in DIR or the Downloads folder."));
    const QCommandLineOption outputDirOption(
        {QStringLiteral("o"), QStringLiteral("output-dir")},
        QStringLiteral("Write the merged file into <DIR> instead of the Downloads folder."),
        QStringLiteral("DIR"));
    parser.addOption(outputDirOption);
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption versionOption = parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("FILE"),
        QStringLiteral("A file to merge; relative paths are taken against the current folder."),
        QStringLiteral("FILE..."));

    if (!parser.parse(commandLine))
        return usageError(parser, shown(parser.errorText()));
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all")))
        return printResult(parser.helpText(), kExitMerged);
    if (parser.isSet(versionOption))
        return printResult(QCoreApplication::applicationName() + u' ' +
                               QCoreApplication::applicationVersion() + u'\n',
                           kExitMerged);

    const QByteArray current = platform::DropItem::currentFolder();
    std::optional<QUrl> outputDir;
    if (parser.isSet(outputDirOption)) {
        const QString dir = parser.value(outputDirOption);
        if (dir.isEmpty())
            return usageError(parser, QStringLiteral("The folder given to --output-dir is empty."));
        outputDir = location(current, dir);
    }

    const QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty())
        return usageError(parser, QStringLiteral("No FILE given."));

    // Refused exactly as a drop on the window refuses them, and named the same way.
    QList<QUrl> files;
    QStringList refusedNames;
    for (const QString& argument : arguments) {
        const QUrl file = location(current, argument);
        if (intake::isBlocked(intake::blockedExtensions(), file))
            refusedNames.append(forStream(stderr, platform::lastPathComponent(file), false));
        else
            files.append(file);
    }
    if (!refusedNames.isEmpty())
        print(stderr, intake::unsupportedFilesMessage(refusedNames) + u'\n');

    int status = kExitFailed;
    merge::MergeManager::merge(files, outputDir, [&status](bool success, std::optional<QString> message) {
        if (success) {
            // One line: a line feed in the path is shown escaped on a terminal.
            status = printResult(forStream(stdout, merge::MergeManager::lastOutputURL->toLocalFile(), false) +
                                     u'\n',
                                 kExitMerged);
        } else {
            print(stderr, message.value_or(QString()) + u'\n');
            status = kExitFailed;
        }
    });
    return status;
}

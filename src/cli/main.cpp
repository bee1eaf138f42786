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
#include "platform/StandardDescriptors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstdio>

namespace {

constexpr int kExitMerged = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void print(std::FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream);
    std::fflush(stream);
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
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, parser.helpText());
        return kExitMerged;
    }
    if (parser.isSet(versionOption)) {
        print(stdout,
              QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return kExitMerged;
    }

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
            refusedNames.append(platform::lastPathComponent(file));
        else
            files.append(file);
    }
    if (!refusedNames.isEmpty())
        print(stderr, intake::unsupportedFilesMessage(refusedNames) + u'\n');

    int status = kExitFailed;
    merge::MergeManager::merge(files, outputDir, [&status](bool success, std::optional<QString> message) {
        if (success) {
            print(stdout, merge::MergeManager::lastOutputURL->toLocalFile() + u'\n');
            status = kExitMerged;
        } else {
            print(stderr, message.value_or(QString()) + u'\n');
            status = kExitFailed;
        }
    });
    return status;
}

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
#include "platform/Location.h"
#include "platform/StandardDescriptors.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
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

// A command-line path as a file location. A relative path is joined to the current folder as it
// stands: ".." is left for the system to resolve, as it would for any other program, since
// "link/.." is the folder above the link's target, not the folder holding the link.
QUrl location(const QString& current, const QString& argument)
{
    if (argument.startsWith(u'/'))
        return QUrl::fromLocalFile(argument);
    return QUrl::fromLocalFile(current.endsWith(u'/') ? current + argument : current + u'/' + argument);
}

} // namespace

int main(int argc, char* argv[])
{
    platform::openClosedStandardDescriptors();
    // Qt takes some arguments for itself (such as "-qmljsdebugger=...") out of argv, even after
    // "--"; the command line is read as it was given.
    QStringList commandLine;
    QList<QByteArray> rawArguments;
    for (int i = 0; i < argc; ++i) {
        rawArguments.append(QByteArray(argv[i]));
        commandLine.append(QFile::decodeName(rawArguments.last()));
    }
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

    // Qt holds names as Unicode text: a name whose bytes are not UTF-8 would come back as a
    // different name, which might even be another file's. Such a name is refused, never guessed at.
    for (qsizetype i = 1; i < rawArguments.size(); ++i) {
        const QByteArray& bytes = rawArguments.at(i);
        const QString& decoded = commandLine.at(i);
        if (QFile::encodeName(decoded) != bytes) {
            print(stderr, QCoreApplication::applicationName() +
                              QStringLiteral(": Cannot use a name that is not valid UTF-8: ") + decoded +
                              u'\n');
            return kExitFailed;
        }
    }

    if (!parser.parse(commandLine))
        return usageError(parser, parser.errorText());
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        print(stdout, parser.helpText());
        return kExitMerged;
    }
    if (parser.isSet(versionOption)) {
        print(stdout,
              QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion() + u'\n');
        return kExitMerged;
    }

    const QString current = QDir::currentPath();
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

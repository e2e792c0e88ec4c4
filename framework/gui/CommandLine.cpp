/*
 * Handles the command line through QCommandLineParser before any window exists. A parse error or a
 * stray positional argument prints a hint on stderr and gives status 2. --help and --version print
 * to stdout and give 0, and an empty result lets the program go on. Print converts to the local
 * 8-bit encoding and flushes at once.
 */
#include "framework/gui/CommandLine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

namespace {

// As other command-line programs do: 2 for a command line they cannot use.
constexpr int kUsageError = 2;

void Print(std::FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

std::optional<int> AnswerCommandLine()
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Keeps a web site on an FTP server in step with a local folder."));
    // Not addHelpOption: its --help-all lists Qt's own options, which the
    // program does not take.
    const QCommandLineOption help({QStringLiteral("h"), QStringLiteral("help")},
                                  QStringLiteral("Displays help on commandline options."));
    parser.addOption(help);
    const QCommandLineOption version = parser.addVersionOption();

    const QString program = QCoreApplication::applicationName();
    // parse rather than process, so that a bad option comes back here to be reported with status 2
    // instead of ending the program inside Qt.
    const bool parsed = parser.parse(QCoreApplication::arguments());
    QString problem = parser.errorText();
    // Positional arguments are refused as well, naming the first: "site" gives "unexpected
    // argument 'site'".
    if (parsed && !parser.positionalArguments().isEmpty())
        problem = QStringLiteral("unexpected argument '%1'").arg(parser.positionalArguments().constFirst());
    if (!parsed || !problem.isEmpty()) {
        Print(stderr, QStringLiteral("%1: %2\nTry '%1 --help' for more information.\n").arg(program, problem));
        return kUsageError;
    }
    if (parser.isSet(help)) {
        Print(stdout, parser.helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        Print(stdout, program + QLatin1Char(' ') + QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    return std::nullopt;
}

/*
 * Parses a program's command line on Qt's parser, answering -h and -v itself and refusing what it
 * cannot use. Parse returns an exit status once it has printed the help, the version or a refusal,
 * and returns nothing when the program should go on. AnswerCommandLine builds a parser with only
 * those two options and also refuses any positional argument.
 */
#include "framework/commandline/CommandLine.h"

#include <QCoreApplication>
#include <cstdio>

namespace {

// As other command-line programs do: 2 for a command line they cannot use.
constexpr int kUsageError = 2;

void Print(std::FILE* stream, const QString& text)
{
    // Converts to the locale's encoding and flushes at once, so the text is out before the program
    // exits with its status.
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

} // namespace

// Not addHelpOption: its --help-all lists Qt's own options, which the
// programs do not take.
CCommandLine::CCommandLine(const QString& description)
    : m_help({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Displays this help.")),
      m_version({QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Displays the version."))
{
    m_parser.setApplicationDescription(description);
    m_parser.addOptions({m_help, m_version});
}

std::optional<int> CCommandLine::Parse(const QStringList& arguments)
{
    if (!m_parser.parse(arguments)) {
        QString problem = m_parser.errorText(); // "Unknown option 'x'."
        // Qt's message ends in a period, which would sit badly before "; see ... --help".
        if (problem.endsWith(QLatin1Char('.')))
            problem.chop(1);
        return Refuse(problem);
    }
    // Help is checked first, so "-h -v" prints only the help.
    if (m_parser.isSet(m_help)) {
        Print(stdout, m_parser.helpText());
        return 0;
    }
    if (m_parser.isSet(m_version)) {
        Print(stdout, QCoreApplication::applicationName() + QLatin1Char(' ') +
                          QCoreApplication::applicationVersion() + QLatin1Char('\n'));
        return 0;
    }
    return std::nullopt;
}

int CCommandLine::Refuse(const QString& problem) const
{
    // For example: "prog: Unknown option 'x'; see prog --help", then status 2.
    Print(stderr, QStringLiteral("%1: %2; see %1 --help\n").arg(QCoreApplication::applicationName(), problem));
    return kUsageError;
}

std::optional<int> AnswerCommandLine()
{
    CCommandLine commandLine(
        QStringLiteral("Keeps a web site on an FTP server in step with a local folder."));
    // Both 0 after help or version and 2 after a refusal are returned as they are.
    if (const std::optional<int> status = commandLine.Parse(QCoreApplication::arguments()))
        return status;
    const QStringList positional = commandLine.Parser().positionalArguments();
    if (!positional.isEmpty())
        return commandLine.Refuse(QStringLiteral("unexpected argument '%1'").arg(positional.constFirst()));
    return std::nullopt;
}

#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

// The command line as Tolvark's programs read it, on Qt's parser: -h and
// --help, -v and --version, and whatever options and arguments a program
// adds through Parser(). The help and the version go to stdout with exit
// status 0; a command line the program cannot use is refused with one
// line on stderr, "<program>: <problem>; see <program> --help", and exit
// status 2. Needs the application object of Qt, with the program's name
// and version set; uses Qt's core alone, so that a program without a
// window shares it.
class CCommandLine {
public:
    explicit CCommandLine(const QString& description);

    QCommandLineParser& Parser() { return m_parser; }

    // Empty when the program is to go on with what was given; otherwise
    // its exit status, the help, the version or the refusal written.
    std::optional<int> Parse(const QStringList& arguments);
    // Refuses the command line for the problem ("no command"); returns the
    // exit status.
    int Refuse(const QString& problem) const;

private:
    QCommandLineParser m_parser;
    QCommandLineOption m_help;
    QCommandLineOption m_version;
};

// The window's command line, answered before any window exists: nothing
// but --help and --version. Empty when the program should go on to its
// window; otherwise the program's exit status.
std::optional<int> AnswerCommandLine();

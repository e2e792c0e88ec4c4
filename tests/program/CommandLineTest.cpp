#include <QProcess>
#include <QProcessEnvironment>
#include <filesystem>
#include <gtest/gtest.h>

#include "res/Version.h"
#include "tests/support/TestFiles.h"

namespace {

struct Outcome {
    int status;
    std::string out;
    std::string err;
};

// Runs the built program with the test's own home and the window system
// variables given (none when empty); a program that opened a window
// instead of answering is killed and fails the test.
Outcome RunProgram(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& display = {})
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        env.remove(name);
    for (const auto& [name, value] : display)
        env.insert(name, value);
    const QString home = QString::fromStdString(MakeTempFolder());
    env.insert("HOME", home);
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_STATE_HOME", home + "/state");

    QProcess program;
    program.setProcessEnvironment(env);
    program.start(TOLVARK_PROGRAM, arguments);
    if (!program.waitForFinished(30000)) {
        program.kill();
        program.waitForFinished();
        ADD_FAILURE() << "still running: " << arguments.join(' ').toStdString();
        return {-1, {}, {}};
    }
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << arguments.join(' ').toStdString();
    return {program.exitCode(), program.readAllStandardOutput().toStdString(),
            program.readAllStandardError().toStdString()};
}

TEST(CommandLineTest, HelpAndVersionAnswerWithoutADisplay)
{
    const Outcome version = RunProgram({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "TOLVARK " + std::string(kVersion) + "\n");
    EXPECT_EQ(version.err, "");

    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        const Outcome outcome = RunProgram({help});
        EXPECT_EQ(outcome.status, 0);
        EXPECT_NE(outcome.out.find("Usage: "), std::string::npos) << outcome.out;
        EXPECT_NE(outcome.out.find("--version"), std::string::npos) << outcome.out;
        EXPECT_EQ(outcome.err, "");
    }
}

TEST(CommandLineTest, WhatTheProgramDoesNotTakeIsRefusedWithStatus2)
{
    const std::pair<QStringList, std::string> cases[] = {
        {{"--hlep"}, "TOLVARK: Unknown option 'hlep'.\n"},
        {{"-x"}, "TOLVARK: Unknown option 'x'.\n"},
        // Qt's own options, as its help would list them, are not taken.
        {{"--help-all"}, "TOLVARK: Unknown option 'help-all'.\n"},
        {{"/some/folder"}, "TOLVARK: unexpected argument '/some/folder'\n"},
        {{"--version", "--bogus"}, "TOLVARK: Unknown option 'bogus'.\n"},
    };
    for (const auto& [arguments, first] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // A display that works: the refusal comes before any window.
        const Outcome outcome = RunProgram(arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, first + "Try 'TOLVARK --help' for more information.\n");
    }
}

// An X display number with no server's socket on this machine.
QString UnservedDisplay()
{
    int number = 90;
    while (std::filesystem::exists("/tmp/.X11-unix/X" + std::to_string(number)))
        ++number;
    return ":" + QString::number(number);
}

TEST(CommandLineTest, WithoutAWindowSystemTheProgramSaysSoInOneLine)
{
    const std::string noWindow = "TOLVARK: cannot open a window: ";
    const QString unserved = UnservedDisplay();
    struct Case {
        const char* what;
        std::vector<std::pair<QString, QString>> display;
        std::string err;
    };
    const Case cases[] = {
        {"nothing named", {}, noWindow + "no display (set DISPLAY or WAYLAND_DISPLAY)\n"},
        {"an X display nobody serves", {{"DISPLAY", unserved}},
         noWindow + "could not connect to display " + unserved.toStdString() + "\n"},
        {"a platform Qt does not have", {{"QT_QPA_PLATFORM", "no-such-platform"}},
         noWindow + "Could not find the Qt platform plugin \"no-such-platform\" in \"\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome outcome = RunProgram({}, c.display);
        EXPECT_EQ(outcome.status, 1);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, c.err);
    }
}

} // namespace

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

// Runs the built program (the window's, unless another is named) with the
// test's own home and the window system variables given (none when
// empty); a program that opened a window instead of answering is killed
// and fails the test.
Outcome RunProgram(const QStringList& arguments, const std::vector<std::pair<QString, QString>>& display = {},
                   const char* path = TOLVARK_PROGRAM)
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
    program.start(path, arguments);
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

// Both programs answer through one parser, before anything else, the
// arguments given with them included.
TEST(CommandLineTest, HelpAndVersionAnswerWithoutADisplay)
{
    const struct {
        const char* path;
        std::string name;
        const char* option; // one of its own that the help lists
    } programs[] = {
        {TOLVARK_PROGRAM, "TOLVARK", "--version"},
        {TOLVARK_SYNC, "tolvark-sync", "--password-env <name>"},
    };
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        const Outcome version = RunProgram({"--version"}, {}, p.path);
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, p.name + " " + kVersion + "\n");
        EXPECT_EQ(version.err, "");

        for (const char* help : {"--help", "-h"}) {
            SCOPED_TRACE(help);
            const Outcome outcome = RunProgram({help, "send"}, {}, p.path);
            EXPECT_EQ(outcome.status, 0);
            for (const char* part : {"Usage: ", "--version", p.option})
                EXPECT_NE(outcome.out.find(part), std::string::npos) << part << " in " << outcome.out;
            EXPECT_EQ(outcome.err, "");
        }
    }
}

// In one line, worded as tolvark-sync words it.
TEST(CommandLineTest, WhatTheProgramDoesNotTakeIsRefusedWithStatus2)
{
    const std::pair<QStringList, std::string> cases[] = {
        {{"--hlep"}, "Unknown option 'hlep'"},
        {{"-x"}, "Unknown option 'x'"},
        // Qt's own options, as its help would list them, are not taken.
        {{"--help-all"}, "Unknown option 'help-all'"},
        {{"/some/folder"}, "unexpected argument '/some/folder'"},
        {{"--version", "--bogus"}, "Unknown option 'bogus'"},
    };
    for (const auto& [arguments, problem] : cases) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // A display that works: the refusal comes before any window.
        const Outcome outcome = RunProgram(arguments, {{"QT_QPA_PLATFORM", "offscreen"}});
        EXPECT_EQ(outcome.status, 2);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "TOLVARK: " + problem + "; see TOLVARK --help\n");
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

#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "framework/files/StateLock.h"
#include "tests/support/ChildProgram.h"
#include "tests/support/FtpServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestFiles.h"

namespace {

using namespace std::chrono_literals;

struct Outcome {
    int status = -1;
    std::string out;
    std::string err;
};

// tolvark-sync as a script runs it, on a site and settings of the test's
// own: the state folder and home are the test's (UseFreshStateFolder).
class CompanionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshStateFolder();
        m_folder = MakeTempFolder();
        m_site = m_folder + "/site";
        std::filesystem::create_directories(m_site);
        m_settings = m_folder + "/settings.conf";
    }

    void Put(const std::string& name, const std::string& content)
    {
        WriteFile(m_site + "/" + name, content);
        SetFileTime(m_site + "/" + name, 1700000000);
    }

    // An INI file as the window writes it.
    void UseServer(const std::string& host, const std::string& user, const std::string& password)
    {
        std::ofstream file(m_settings);
        file << "[HostData]\nHost=" << host << "\nUser=" << user << "\nPassword=" << password
             << "\n[Files]\nFolder=" << m_site << "\n";
    }
    void UseServer(const FtpServer& server) { UseServer(server.HostField(), server.User(), server.Password()); }

    std::vector<std::string> Arguments(std::vector<std::string> arguments) const
    {
        arguments.insert(arguments.begin(), {TOLVARK_SYNC, "--settings", m_settings});
        return arguments;
    }

    Outcome Run(const std::vector<std::string>& arguments)
    {
        const std::string errors = MakeTempFolder() + "/stderr";
        ChildProgram program(Arguments(arguments), {.errors = errors});
        Outcome outcome;
        outcome.out = program.ReadToEnd();
        const int status = program.Wait();
        outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        outcome.err = std::filesystem::exists(errors) ? ReadFile(errors) : "";
        return outcome;
    }

    // The record, in the test's state folder as the program finds it.
    static std::string GetStateFile() { return std::string(std::getenv("XDG_STATE_HOME")) + "/Tolvark.cfg"; }

    std::string m_folder, m_site, m_settings;
};

TEST_F(CompanionTest, ExitStatusesTellWhatHappened)
{
    FtpServer server;
    UseServer(server);
    EXPECT_EQ(Run({"status"}).status, 0);
    Put("a.htm", "a");
    Put("b.htm", "bb");

    const Outcome status = Run({"status"});
    EXPECT_EQ(status.status, 1);
    EXPECT_EQ(status.out, "Folder " + m_site + " 2 files to send (3 bytes)\nFiles to send:\n\n"
                              "a.htm\t1\nb.htm\t2\n");
    const Outcome dryRun = Run({"send", "--dry-run"});
    EXPECT_EQ(dryRun.status, 1);
    EXPECT_EQ(dryRun.out, "a.htm\t1\nb.htm\t2\n");
    EXPECT_FALSE(std::filesystem::exists(GetStateFile()));
    EXPECT_FALSE(std::filesystem::exists(server.Root() + "/a.htm"));

    const Outcome send = Run({"send"});
    EXPECT_EQ(send.status, 0) << send.err;
    EXPECT_EQ(send.out, "sent a.htm (1)\nsent b.htm (2)\n");
    EXPECT_EQ(ReadFile(server.Root() + "/b.htm"), "bb");
    EXPECT_EQ(Run({"status"}).status, 0);
    EXPECT_EQ(Run({"send"}).status, 0);

    // A name FTP cannot carry: the others go, the status says some did not.
    Put("c.htm", "c");
    Put("line\nbreak.htm", "x");
    const Outcome partly = Run({"send"});
    EXPECT_EQ(partly.status, 3);
    EXPECT_EQ(partly.out, "sent c.htm (1)\n");
    EXPECT_NE(partly.err.find("tolvark-sync: line\\x0Abreak.htm: FTP cannot carry its name"), std::string::npos)
        << partly.err;
    std::filesystem::remove(m_site + "/line\nbreak.htm");

    std::filesystem::remove(m_site + "/a.htm");
    EXPECT_EQ(Run({"status"}).status, 1); // a file to delete
    EXPECT_EQ(Run({"mark-up-to-date"}).status, 0);
    EXPECT_EQ(Run({"status"}).status, 0);

    // A send forgets the files that vanished, as the window does, with
    // nothing to send as with something.
    std::filesystem::remove(m_site + "/b.htm");
    EXPECT_EQ(Run({"send"}).status, 0);
    EXPECT_EQ(Run({"status"}).status, 0);
    std::filesystem::remove(m_site + "/c.htm");
    Put("d.htm", "d");
    EXPECT_EQ(Run({"send"}).status, 0);
    EXPECT_EQ(Run({"status"}).status, 0);
}

// A page folder renamed away, or on a disk not mounted, is not a folder
// whose files all vanished: every command says so, ends with 66, and
// writes nothing, and the record keeps its files for when it is back.
TEST_F(CompanionTest, AMissingPageFolderIs66AndTouchesNothing)
{
    FtpServer server;
    UseServer(server);
    Put("a.htm", "a");
    ASSERT_EQ(Run({"send"}).status, 0);
    const std::string record = ReadFile(GetStateFile());
    const std::string log = std::string(std::getenv("XDG_STATE_HOME")) + "/tolvark/runs.log";
    const std::string logBefore = ReadFile(log);
    std::filesystem::rename(m_site, m_site + ".away");
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"status"}, {"send"}, {"send", "--dry-run"}, {"mark-up-to-date"}}) {
        SCOPED_TRACE(command.front() + (command.size() > 1 ? " " + command[1] : ""));
        const Outcome outcome = Run(command);
        EXPECT_EQ(outcome.status, 66);
        EXPECT_EQ(outcome.out, "");
        EXPECT_EQ(outcome.err, "tolvark-sync: the page folder " + m_site + " does not exist\n");
        EXPECT_EQ(ReadFile(GetStateFile()), record);
        EXPECT_EQ(ReadFile(log), logBefore);
    }
    std::filesystem::rename(m_site + ".away", m_site);
    EXPECT_EQ(Run({"status"}).status, 0);
}

TEST_F(CompanionTest, ConnectionAndLoginFailuresAre4AndBadCommandLines2)
{
    FtpServer server;
    Put("a.htm", "a");
    const struct {
        const char* what;
        std::string host, password;
        std::vector<std::string> arguments;
        int status;
        std::string err{};
    } cases[] = {
        {"wrong password", server.HostField(), "wrong", {"send"}, 4,
         "tolvark-sync: Connection error: Can't connect to host\ntolvark-sync: " + server.HostField() +
             ": 530 Authentication failed.\n"},
        {"nobody listening", "127.0.0.1:1", server.Password(), {"send"}, 4,
         "tolvark-sync: Connection error: Can't connect to host\ntolvark-sync: 127.0.0.1:1: connection refused\n"},
        {"unknown option", server.HostField(), server.Password(), {"send", "--bogus"}, 2,
         "tolvark-sync: Unknown option 'bogus'; see tolvark-sync --help\n"},
        {"an option without its value", server.HostField(), server.Password(), {"send", "--state"}, 2,
         "tolvark-sync: Missing value after '--state'; see tolvark-sync --help\n"},
        {"unknown command", server.HostField(), server.Password(), {"publish"}, 2,
         "tolvark-sync: unknown command 'publish'; see tolvark-sync --help\n"},
        {"two commands", server.HostField(), server.Password(), {"status", "send"}, 2,
         "tolvark-sync: one command at a time; see tolvark-sync --help\n"},
        {"no command", server.HostField(), server.Password(), {}, 2,
         "tolvark-sync: no command; see tolvark-sync --help\n"},
        {"dry run of status", server.HostField(), server.Password(), {"status", "--dry-run"}, 2},
        {"password from an unset variable", server.HostField(), server.Password(),
         {"send", "--password-env", "TOLVARK_TEST_UNSET"}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        UseServer(c.host, server.User(), c.password);
        const Outcome outcome = Run(c.arguments);
        EXPECT_EQ(outcome.status, c.status);
        // On stderr: a connection error, then what happened, a line each;
        // any other error on one line.
        if (!c.err.empty()) {
            EXPECT_EQ(outcome.err, c.err);
        } else {
            EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
            EXPECT_EQ(outcome.err.rfind("tolvark-sync: ", 0), 0u) << outcome.err;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(server.Root() + "/a.htm"));
}

// A password from the environment is never in the process list, and the
// conversation shows it masked.
TEST_F(CompanionTest, ThePasswordIsNeverShown)
{
    FtpServer server({.readLimit = 200 * 1000});
    UseServer(server.HostField(), server.User(), "not this one");
    Put("big.bin", RandomBytes(600 * 1000));
    ::setenv("TOLVARK_TEST_PASSWORD", server.Password().c_str(), 1);
    const std::string errors = MakeTempFolder() + "/stderr";
    ChildProgram program(Arguments({"send", "--verbose", "--password-env", "TOLVARK_TEST_PASSWORD"}),
                         {.errors = errors});
    // Read while the program sends: once it has logged in, it runs as
    // itself and not as the test that started it.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (ReadFile(errors).find("> PASS") == std::string::npos && !program.HasEnded() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_FALSE(program.HasEnded());
    const std::string commandLine = ReadFile("/proc/" + std::to_string(program.Pid()) + "/cmdline");
    program.ReadToEnd();
    EXPECT_EQ(WEXITSTATUS(program.Wait()), 0);
    ::unsetenv("TOLVARK_TEST_PASSWORD");
    EXPECT_NE(commandLine.find("--password-env"), std::string::npos);
    EXPECT_EQ(commandLine.find(server.Password()), std::string::npos);
    const std::string conversation = ReadFile(errors);
    EXPECT_NE(conversation.find("> PASS ****"), std::string::npos) << conversation;
    EXPECT_NE(conversation.find("> STOR .big.bin.tolvark-"), std::string::npos) << conversation;
    EXPECT_EQ(conversation.find(server.Password()), std::string::npos);
    EXPECT_EQ(conversation.find("pa ss"), std::string::npos);
}

// An SFTP account with keys alone: no password, and the passphrase of the
// key from the environment.
TEST_F(CompanionTest, AKeyUnderAPassphraseOpensWithThePassphraseFromTheEnvironment)
{
    SshdServer server;
    LogInWithAHomeKey(server, "open sesame");
    UseServer(server.HostField(), server.User(), "");
    Put("a.htm", "by key");

    const Outcome without = Run({"send"});
    EXPECT_EQ(without.status, 4);
    EXPECT_EQ(without.err, "tolvark-sync: Connection error: Can't connect to host\ntolvark-sync: " +
                               server.HostField() +
                               ": no key accepted (tried ~/.ssh/id_ed25519); ~/.ssh/id_ed25519 needs its passphrase, "
                               "and none was given\n");
    ::setenv("TOLVARK_TEST_PASSPHRASE", "open sesame", 1);
    const Outcome with = Run({"send", "--passphrase-env", "TOLVARK_TEST_PASSPHRASE"});
    ::unsetenv("TOLVARK_TEST_PASSPHRASE");
    EXPECT_EQ(with.status, 0) << with.err;
    EXPECT_EQ(ReadFile(server.Root() + "/a.htm"), "by key");
    EXPECT_EQ(Run({"send", "--passphrase-env", "TOLVARK_TEST_UNSET"}).status, 2);
}

// Ctrl+C is Cancel: the run ends at once, and every file the record holds
// is whole on the server.
TEST_F(CompanionTest, CtrlCStopsTheRunAndLeavesOnlyWholeFilesRecorded)
{
    FtpServer server({.readLimit = 2 * 1000 * 1000});
    UseServer(server);
    for (int i = 0; i < 8; ++i)
        Put("f" + std::to_string(i) + ".bin", RandomBytes(1000 * 1000, static_cast<unsigned>(i)));
    ChildProgram program(Arguments({"send", "--quiet"}));
    // Once the first file is recorded: in the journal, during a run.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!std::filesystem::exists(GetStateFile() + ".journal") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ::kill(program.Pid(), SIGINT);
    const auto interrupted = std::chrono::steady_clock::now();
    const int status = program.Wait();
    EXPECT_LT(std::chrono::steady_clock::now() - interrupted, 2s);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);

    const Outcome after = Run({"status"});
    EXPECT_EQ(after.status, 1); // the rest waits for the next run
    const std::string record = ReadFile(GetStateFile());
    int recorded = 0;
    for (int i = 0; i < 8; ++i) {
        const std::string name = "f" + std::to_string(i) + ".bin";
        if (after.out.find(name) != std::string::npos)
            continue;
        ++recorded;
        EXPECT_EQ(ReadFile(server.Root() + "/" + name), RandomBytes(1000 * 1000, static_cast<unsigned>(i))) << name;
    }
    EXPECT_GE(recorded, 1);
    EXPECT_LT(recorded, 8);
}

// One program at a time works on a record; a lock whose process is gone
// holds nobody back.
TEST_F(CompanionTest, ARecordInUseIsRefusedAndAKilledHoldersLockIsNot)
{
    UseServer("127.0.0.1:1", "u", "p");
    Put("a.htm", "a");
    {
        const CStateLock held(GetStateFile(), "TOLVARK");
        ASSERT_TRUE(held.Held());
        const Outcome refused = Run({"status"});
        EXPECT_EQ(refused.status, 75);
        EXPECT_EQ(refused.err, "tolvark-sync: the record of sent files, " + GetStateFile() +
                                   ", is in use by process " + std::to_string(::getpid()) + " (TOLVARK)\n");
    }
    // The holder says over a pipe when it has the lock.
    int taken[2];
    ASSERT_EQ(::pipe(taken), 0);
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(taken[0]);
        const CStateLock held(GetStateFile(), "TOLVARK");
        const char told = held.Held() ? 'y' : 'n';
        if (::write(taken[1], &told, 1) != 1)
            ::_exit(1);
        ::pause();
        ::_exit(0);
    }
    ::close(taken[1]);
    char told = 0;
    ASSERT_EQ(::read(taken[0], &told, 1), 1);
    ::close(taken[0]);
    ASSERT_EQ(told, 'y');
    EXPECT_EQ(Run({"status"}).status, 75);
    ::kill(holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
    EXPECT_EQ(Run({"status"}).status, 1);
}

TEST_F(CompanionTest, EachRunLeavesABlockInTheRunLog)
{
    FtpServer server;
    UseServer(server);
    Put("a.htm", "abc");
    Put("line\nbreak.htm", "x");
    EXPECT_EQ(Run({"send", "--quiet"}).status, 3);
    const std::string log = ReadFile(std::string(std::getenv("XDG_STATE_HOME")) + "/tolvark/runs.log");
    EXPECT_EQ(log.rfind("run\nstart 20", 0), 0u) << log;
    EXPECT_NE(log.find("\nhost " + server.HostField() + "\nsent a.htm\n"
                       "not-sent line\\x0Abreak.htm: FTP cannot carry its name\nfiles 1\nbytes 3\noutcome Done; 1 file not sent\n\n"),
              std::string::npos)
        << log;
}

// On a terminal, one line of progress redrawn in place, at most ten times
// a second; the file's name, its figures and the run's, rate and time left.
TEST_F(CompanionTest, OnATerminalOneProgressLineIsRedrawn)
{
    FtpServer server({.readLimit = 1000 * 1000});
    UseServer(server);
    Put("page.bin", RandomBytes(2500 * 1000));
    int terminal = -1;
    const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (pid == 0) {
        const std::vector<std::string> arguments = Arguments({"send"});
        std::vector<char*> argv;
        for (const std::string& argument : arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    const auto start = std::chrono::steady_clock::now();
    std::string shown;
    char buffer[4096];
    for (ssize_t n; (n = ::read(terminal, buffer, sizeof buffer)) > 0;)
        shown.append(buffer, static_cast<std::size_t>(n));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    int status = 0;
    ::waitpid(pid, &status, 0);
    ::close(terminal);
    EXPECT_EQ(WEXITSTATUS(status), 0) << shown;
    EXPECT_NE(shown.find("\rpage.bin  "), std::string::npos) << shown;
    EXPECT_NE(shown.find(" of 2.38M  "), std::string::npos) << shown;
    EXPECT_NE(shown.find("/s  0:0"), std::string::npos) << shown;
    EXPECT_NE(shown.find(" left"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("sent page.bin"), std::string::npos);
    const auto redraws = std::count(shown.begin(), shown.end(), '\r');
    EXPECT_GE(redraws, 5);
    EXPECT_LE(redraws, 10 * seconds + 3);
}

// The window holds the record for as long as it is open.
TEST_F(CompanionTest, AnOpenWindowKeepsTheCompanionOff)
{
    Put("a.htm", "a");
    const std::string config = MakeTempFolder();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories(config + "/Kestrin");
    m_settings = config + "/Kestrin/TOLVARK.conf";
    UseServer("127.0.0.1:1", "u", "p");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ChildProgram window({TOLVARK_PROGRAM});
    ::unsetenv("QT_QPA_PLATFORM");
    Outcome refused;
    for (int tries = 0; tries < 100 && refused.status != 75; ++tries) {
        std::this_thread::sleep_for(100ms);
        refused = Run({"status"});
    }
    EXPECT_EQ(refused.status, 75);
    EXPECT_NE(refused.err.find("is in use by process " + std::to_string(window.Pid()) + " (TOLVARK)"),
              std::string::npos)
        << refused.err;
}

// A second start while the window is open brings that window to the
// front and ends, showing nothing: had it shown a message, it would wait
// for an answer no one gives.
TEST_F(CompanionTest, ASecondWindowBringsTheFirstForwardAndEnds)
{
    Put("a.htm", "a");
    const std::string config = MakeTempFolder();
    const std::string runtime = MakeTempFolder();
    ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    std::filesystem::create_directories(config + "/Kestrin");
    m_settings = config + "/Kestrin/TOLVARK.conf";
    UseServer("127.0.0.1:1", "u", "p");
    const ChildProgramOptions options{.environment = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime}};
    ChildProgram first({TOLVARK_PROGRAM}, options);
    // It listens once its window is made.
    const auto listening = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(runtime))
            if (entry.path().extension() == ".window")
                return true;
        return false;
    };
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (!listening() && !first.HasEnded() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(listening());

    ChildProgram second({TOLVARK_PROGRAM}, options);
    const auto secondDeadline = std::chrono::steady_clock::now() + 20s;
    while (!second.HasEnded() && std::chrono::steady_clock::now() < secondDeadline)
        std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(second.HasEnded());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_FALSE(first.HasEnded());
}

} // namespace

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "framework/net/KnownHosts.h"
#include "framework/net/ServerTrust.h"
#include "tests/net/FtpTestSupport.h"
#include "tests/support/EntryNames.h"
#include "tests/support/SftpServer.h"
#include "tests/support/TestTemporaryNames.h"

namespace {

std::string UsersKnownHosts()
{
    return std::string(std::getenv("HOME")) + "/.ssh/known_hosts";
}

class SftpTest : public FtpTest {
protected:
    void SetUp() override
    {
        FtpTest::SetUp();
        m_session.SetCancelFlag(m_cancel);
        UseFreshStateFolder();
        std::filesystem::remove(UsersKnownHosts());
    }
    void TearDown() override { std::filesystem::remove(UsersKnownHosts()); }

    std::atomic<std::int32_t> m_cancel{0};

    void KnowHost(const SftpServer& server)
    {
        std::filesystem::create_directories(std::filesystem::path(UsersKnownHosts()).parent_path());
        WriteFile(UsersKnownHosts(), "# the user's own\n" + server.KnownHostsLine() + "\n");
    }

    std::unique_ptr<CFtpConnection> Connect(const SftpServer& server)
    {
        return m_session.GetFtpConnection(server.HostField(), server.User(), server.Password());
    }

    // The trust problem that the connection stops at, or none.
    std::optional<TrustProblem> TrustProblemOf(const SftpServer& server)
    {
        try {
            Connect(server);
        } catch (const CServerTrustException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_INTERNET_SEC_CERT_ERRORS);
            return e.m_problem;
        }
        return std::nullopt;
    }
};

TEST_F(SftpTest, StoresFilesByteForByteInTheLoginDirectoryOverOneLogin)
{
    SftpServer server;
    KnowHost(server);
    WriteFile(server.Root() + "/index.htm", "the good old copy");
    auto connection = Connect(server);
    const std::string big = RandomBytes(3 << 20, 3);
    Store(*connection, "index.htm", "<html>new</html>");
    Store(*connection, "big.bin", big);
    Store(*connection, "name with \"quotes\" and \\ and \xc3\xa9", "odd");
    Store(*connection, "empty.htm", "");
    connection.reset();

    EXPECT_EQ(ReadFile(server.Root() + "/index.htm"), "<html>new</html>");
    EXPECT_TRUE(ReadFile(server.Root() + "/big.bin") == big);
    EXPECT_EQ(ReadFile(server.Root() + "/name with \"quotes\" and \\ and \xc3\xa9"), "odd");
    EXPECT_EQ(ReadFile(server.Root() + "/empty.htm"), "");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(server.Root()))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"big.bin", "empty.htm", "index.htm",
                                               "name with \"quotes\" and \\ and \xc3\xa9"}));
    EXPECT_EQ(server.Logins(), 1);
}

double ThreadProcessorSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_THREAD, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// While the server takes its time to answer, as across a slow link, the
// wait costs no processor time, also where curl waits in a loop of its own
// for the stored file to be closed.
TEST_F(SftpTest, WaitingForTheServersAnswerDoesNotSpin)
{
    SftpServer server({.closeDelayMs = 300});
    KnowHost(server);
    auto connection = Connect(server);
    const auto start = std::chrono::steady_clock::now();
    const double processorBefore = ThreadProcessorSeconds();
    Store(*connection, "a.htm", "first");
    Store(*connection, "b.htm", "second");
    const double processor = ThreadProcessorSeconds() - processorBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(ReadFile(server.Root() + "/b.htm"), "second");
    ASSERT_GE(seconds, 0.6); // both closes were answered late
    EXPECT_LT(processor, 0.2 * seconds);
}

// A server that takes the connection and never greets: the login waits
// for it without using the processor, and gives up after the timeout.
TEST_F(SftpTest, WaitingForAGreetingThatNeverComesDoesNotSpin)
{
    using namespace std::chrono_literals;
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 4), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0);
    m_session.SetTimeouts(1s);
    const auto start = std::chrono::steady_clock::now();
    const double processorBefore = ThreadProcessorSeconds();
    const std::uint32_t error = ErrorCodeOf([&] {
        m_session.GetFtpConnection("sftp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)), "user", "secret");
    });
    const double processor = ThreadProcessorSeconds() - processorBefore;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::close(listener);
    EXPECT_EQ(error, ERROR_INTERNET_TIMEOUT);
    EXPECT_LT(seconds, 2.0);
    EXPECT_LT(processor, 0.2 * seconds);
}

TEST_F(SftpTest, AnUnknownHostKeyStopsBeforeThePasswordAndCanBeTrusted)
{
    SftpServer server;
    const std::optional<TrustProblem> problem = TrustProblemOf(server);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, TrustProblem::Kind::unknownHostKey);
    EXPECT_EQ(problem->fingerprint, server.HostKeyFingerprint());
    EXPECT_EQ(problem->knownHostsLine, server.KnownHostsLine());
    EXPECT_EQ(server.Events("login"), std::vector<std::string>{});
    EXPECT_EQ(server.Events("refused-login"), std::vector<std::string>{});

    AppendKnownHost(TolvarksKnownHostsFile(), problem->knownHostsLine);
    EXPECT_FALSE(std::filesystem::exists(UsersKnownHosts()));
    auto connection = Connect(server);
    Store(*connection, "a.htm", "a");
    EXPECT_EQ(ReadFile(server.Root() + "/a.htm"), "a");
}

TEST_F(SftpTest, AChangedHostKeyIsRefusedAndNotOfferedForTrust)
{
    SftpServer before;
    SftpServer server; // another key on another port
    const std::string otherKeyForThisServer =
        server.KnownHostsLine().substr(0, server.KnownHostsLine().find(' ')) + " " + before.HostPublicKey();
    std::filesystem::create_directories(std::filesystem::path(UsersKnownHosts()).parent_path());
    WriteFile(UsersKnownHosts(), otherKeyForThisServer + "\n");
    const std::optional<TrustProblem> problem = TrustProblemOf(server);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->kind, TrustProblem::Kind::changedHostKey);
    EXPECT_EQ(problem->fingerprint, server.HostKeyFingerprint());
    EXPECT_EQ(problem->knownHostsLine, "");
    EXPECT_EQ(server.Events("login"), std::vector<std::string>{});
}

TEST_F(SftpTest, ARefusedRenameLeavesTheOldCopyAndTheSessionAsTheyWere)
{
    SftpServer server({.refuseRename = true});
    KnowHost(server);
    auto connection = Connect(server);
    const std::string words = ExpectARefusedRenameToLeaveAllAsItWas(*connection, server.Root()).Detail();
    EXPECT_NE(words.find("Renaming is not allowed here"), std::string::npos) << words;
}

// The server stops taking the file: a stall, or a cancel, ends the
// transfer at once, and the old copy keeps its name.
TEST_F(SftpTest, AStallTimesOutAndACancelEndsTheTransferAtOnce)
{
    using namespace std::chrono_literals;
    m_session.SetTimeouts(1s);
    const std::string content = RandomBytes(4 << 20);
    for (const bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelled" : "stalled");
        SftpServer server({.stallAfterBytes = 100000});
        KnowHost(server);
        WriteFile(server.Root() + "/page.htm", "the good old copy");
        auto connection = Connect(server);
        auto file = connection->OpenFile("page.htm", Temporary("page.htm"));
        m_cancel = 0;
        auto stopped = std::chrono::steady_clock::now(); // the cancel, or the last byte the server took
        std::thread canceller([&] {
            if (cancelling) {
                std::this_thread::sleep_for(300ms);
                stopped = std::chrono::steady_clock::now();
                m_cancel = 1;
            }
        });
        const std::uint32_t error = ErrorCodeOf([&] {
            WriteInChunks(*file, content);
            file->Close();
        });
        canceller.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        file.reset();
        connection.reset();
        EXPECT_EQ(error, cancelling ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INTERNET_TIMEOUT);
        // A second of stall is the timeout; the cancel takes a fraction.
        EXPECT_LT(seconds, cancelling ? 1.0 : 2.0);
        EXPECT_EQ(ReadFile(server.Root() + "/page.htm"), "the good old copy");
    }
}

// A server that offers no posix-rename gets SFTP's own rename, which never
// replaces a file: the old copy goes first.
TEST_F(SftpTest, ReplacesByPosixRenameWhereOfferedElseRemovesTheOldCopyFirst)
{
    for (const bool offered : {true, false}) {
        SCOPED_TRACE(offered ? "offered" : "not offered");
        SftpServer server({.noPosixRename = !offered});
        KnowHost(server);
        WriteFile(server.Root() + "/page.htm", "the old copy");
        auto connection = Connect(server);
        Store(*connection, "page.htm", "the new copy");
        connection.reset();
        EXPECT_EQ(ReadFile(server.Root() + "/page.htm"), "the new copy");
        const std::vector<std::string> requests = server.Events("request");
        const std::vector<std::string> renames(std::find_if(requests.begin(), requests.end(),
                                                            [](const std::string& r) { return r.rfind("close", 0) == 0; }) +
                                                   1,
                                               requests.end());
        if (offered)
            EXPECT_EQ(renames, std::vector<std::string>{"posix-rename " + Temporary("page.htm") + " page.htm"});
        else
            EXPECT_EQ(renames,
                      (std::vector<std::string>{"remove page.htm", "rename " + Temporary("page.htm") + " page.htm"}));
    }
}

// A server that answers every write as done but keeps only part: the cut
// copy never takes the name, and goes.
TEST_F(SftpTest, AFileTheServerHoldsOnlyPartOfNeverTakesItsName)
{
    SftpServer server({.keepBytes = 1000});
    KnowHost(server);
    WriteFile(server.Root() + "/page.htm", "the good old copy");
    auto connection = Connect(server);
    ExpectTheCutCopyNeverTakesTheName(*connection, server.Root());
    Store(*connection, "small.htm", "fits");
    EXPECT_EQ(ReadFile(server.Root() + "/small.htm"), "fits");
}

TEST_F(SftpTest, StoresIntoFoldersItMakes)
{
    SftpServer server;
    KnowHost(server);
    auto connection = Connect(server);
    EXPECT_TRUE(connection->MakeFolder("img"));
    EXPECT_TRUE(connection->MakeFolder("img/big \"pics\""));
    EXPECT_FALSE(connection->MakeFolder("img")); // there already
    Store(*connection, "img/big \"pics\"/logo.gif", "GIF89a");
    EXPECT_EQ(ReadFile(server.Root() + "/img/big \"pics\"/logo.gif"), "GIF89a");
    EXPECT_EQ(ErrorCodeOf([&] { connection->OpenFile("missing/page.htm", Temporary("missing/page.htm")); }), ERROR_INTERNET_EXTENDED_ERROR);
    Store(*connection, "after.htm", "fine");
    EXPECT_EQ(ReadFile(server.Root() + "/after.htm"), "fine");
    EXPECT_EQ(server.Logins(), 1);
}

} // namespace

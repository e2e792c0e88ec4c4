// A cancel ends every wait of a file's send within a fraction of a second,
// and is told as a cancel: a server that says nothing is neither taken for
// a lost connection nor waited out to the timeout.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

#include "tests/net/FtpTestSupport.h"
#include "tests/support/SftpServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where the send stands when the cancel comes: it comes half a second
// after this step began, while the server keeps it waiting.
enum class Step { connect, open, write, close };

struct Server {
    std::shared_ptr<void> process;
    std::string host, user, password, root;
};

Server Ftp(const FtpServerOptions& options)
{
    auto server = std::make_shared<FtpServer>(options);
    return {server, server->HostField(), server->User(), server->Password(), server->Root()};
}

Server Sftp(const SftpServerOptions& options)
{
    auto server = std::make_shared<SftpServer>(options);
    const std::string knownHosts = std::string(std::getenv("HOME")) + "/.ssh/known_hosts";
    std::filesystem::create_directories(std::filesystem::path(knownHosts).parent_path());
    WriteFile(knownHosts, server->KnownHostsLine() + "\n");
    return {server, server->HostField(), server->User(), server->Password(), server->Root()};
}

// An SSH client that meets a server that never greets.
Server SftpToASilentServer()
{
    Server server = Ftp({.stallGreeting = true});
    server.host = "sftp://" + server.host;
    return server;
}

struct Case {
    const char* what;
    std::function<Server()> start;
    Step cancelled;
    std::size_t bytes = 1000;
};

TEST(CancelTest, ACancelEndsEveryWaitAtOnceAndIsToldAsACancel)
{
    ASSERT_TRUE(InitInternet());
    UseFreshStateFolder();
    const Case cases[] = {
        {"FTP: connecting", [] { return Ftp({.stallConnect = true}); }, Step::connect},
        {"FTP: the greeting", [] { return Ftp({.stallGreeting = true}); }, Step::connect},
        {"FTP: the store's answer", [] { return Ftp({.file = "page.htm", .stallStor = true}); }, Step::open},
        {"FTP: a data connection the server never makes",
         [] { return Ftp({.stallDataConnection = true, .refusePassive = true}); }, Step::open},
        {"FTP: a server that stopped reading", [] { return Ftp({.file = "page.htm", .stallData = true}); },
         Step::write, std::size_t{16} << 20},
        {"FTP: a slow server", [] { return Ftp({.readLimit = 20 * 1024}); }, Step::write, std::size_t{16} << 20},
        {"FTP: the final reply", [] { return Ftp({.file = "page.htm", .stallFinal = true}); }, Step::close},
        {"FTP: the rename", [] { return Ftp({.file = "page.htm", .stallRename = true}); }, Step::close},
        {"SFTP: the greeting", SftpToASilentServer, Step::connect},
        {"SFTP: a server that stopped reading", [] { return Sftp({.stallAfterBytes = 100000}); }, Step::write,
         std::size_t{4} << 20},
        {"SFTP: a slow server", [] { return Sftp({.readLimit = 20 * 1024}); }, Step::write, std::size_t{16} << 20},
        {"SFTP: the close, answered 8 s late", [] { return Sftp({.closeDelayMs = 8000}); }, Step::close},
        {"SFTP: the rename", [] { return Sftp({.stallRename = true}); }, Step::close},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Server server = c.start();
        WriteFile(server.root + "/page.htm", "the good old copy");
        std::atomic<std::int32_t> cancel{0};
        CInternetSession session;
        // Far beyond the test's own limit: only the cancel may end a wait.
        session.SetTimeouts(30s);
        session.SetCancelFlag(cancel);

        Clock::time_point cancelledAt{};
        std::thread canceller;
        auto step = [&](Step s, const std::function<void()>& action) {
            if (s == c.cancelled)
                canceller = std::thread([&] {
                    std::this_thread::sleep_for(500ms);
                    cancelledAt = Clock::now();
                    cancel = 1;
                });
            action();
        };
        std::unique_ptr<CFtpConnection> connection;
        std::unique_ptr<CInternetFile> file;
        const CInternetException failure = FailureOf([&] {
            step(Step::connect,
                 [&] { connection = session.GetFtpConnection(server.host, server.user, server.password); });
            step(Step::open, [&] { file = connection->OpenFile("page.htm", Temporary("page.htm")); });
            step(Step::write, [&] { WriteInChunks(*file, RandomBytes(c.bytes)); });
            step(Step::close, [&] { file->Close(); });
        });
        const Clock::time_point returned = Clock::now();
        ASSERT_TRUE(canceller.joinable());
        canceller.join();
        EXPECT_EQ(failure.m_dwError, ERROR_INTERNET_OPERATION_CANCELLED) << failure.what();
        EXPECT_GE(returned, cancelledAt);
        EXPECT_LT(std::chrono::duration<double>(returned - cancelledAt).count(), 1.0);
        // Nothing waits on the server once the send has given up.
        const Clock::time_point closing = Clock::now();
        file.reset();
        connection.reset();
        EXPECT_LT(std::chrono::duration<double>(Clock::now() - closing).count(), 1.0);
        EXPECT_EQ(ReadFile(server.root + "/page.htm"), "the good old copy");
    }
}

} // namespace

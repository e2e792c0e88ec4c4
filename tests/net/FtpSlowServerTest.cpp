#include <chrono>
#include <filesystem>
#include <gtest/gtest.h>

#include "tests/net/FtpTestSupport.h"
#include "tests/support/EntryNames.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestTemporaryNames.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

class FtpSlowServerTest : public FtpTest {
protected:
    void SetUp() override
    {
        FtpTest::SetUp();
        // Short, so that a timeout that counts the wrong thing shows at once.
        m_session.SetTimeouts(1s);
    }

};

// Seconds of data at the server's pace against timeouts of three:
// only a server that takes nothing for the whole timeout has stalled. (The
// test server keeps to its pace in steps of a tenth of a second; loopback's
// large segments still make what it acknowledges move in steps of about a
// second.)
TEST_F(FtpSlowServerTest, ASlowTransferThatKeepsMovingNeverTimesOut)
{
    m_session.SetTimeouts(3s);
    FtpServer server({.readLimit = 100 * 1000});
    const Clock::time_point start = Clock::now();
    WriteFile(server.Root() + "/page.htm", "the good old copy");
    const std::string content = RandomBytes(800 * 1000);
    auto connection = Connect(server);
    std::string detail;
    EXPECT_EQ(ErrorCodeOf([&] {
        try {
            Store(*connection, "page.htm", content);
        } catch (const CInternetException& e) {
            detail = e.what();
            throw;
        }
    }), 0u) << detail;
    EXPECT_GT(SecondsSince(start), 6.0); // twice the timeout, at the server's pace
    EXPECT_TRUE(ReadFile(server.Root() + "/page.htm") == content);
}

// The connection that failed is not asked to log out: a server that
// stalled would not answer the QUIT either.
TEST_F(FtpSlowServerTest, AfterAFailureNothingWaitsForTheServer)
{
    const struct {
        const char* what;
        FtpServerOptions options;
        std::uint32_t error;
    } cases[] = {
        {"no data connection either way", {.stallDataConnection = true, .refusePassive = true},
         ERROR_INTERNET_EXTENDED_ERROR},
        {"no answer to the store", {.file = "page.htm", .stallStor = true}, ERROR_INTERNET_TIMEOUT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer server(c.options);
        auto connection = Connect(server);
        EXPECT_EQ(ErrorCodeOf([&] { connection->OpenFile("page.htm", Temporary("page.htm")); }), c.error);
        const Clock::time_point failed = Clock::now();
        connection.reset();
        EXPECT_LT(SecondsSince(failed), 0.5);
    }
}

// A refused rename costs the file alone: its copy goes, the old one keeps
// the name, and the connection stores the next file, here in place.
TEST_F(FtpSlowServerTest, ARefusedRenameLeavesTheOldCopyAndTheConnectionAsTheyWere)
{
    FtpServer server({.refuseRename = true});
    auto connection = Connect(server);
    EXPECT_EQ(ExpectARefusedRenameToLeaveAllAsItWas(*connection, server.Root()).Detail(),
              "550 Renaming is not allowed here.");
    EXPECT_EQ(server.Logins(), 1);
}

} // namespace

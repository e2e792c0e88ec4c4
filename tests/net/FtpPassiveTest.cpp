#include <chrono>
#include <gtest/gtest.h>

#include "tests/net/FtpTestSupport.h"
#include "tests/support/TestTemporaryNames.h"

namespace {

using namespace std::chrono_literals;

// The verbs of the data connections' commands, in order: "EPRT", "PORT",
// "EPSV", "PASV".
std::vector<std::string> DataConnectionCommands(const FtpServer& server)
{
    std::vector<std::string> verbs;
    for (const std::string& command : server.Commands()) {
        const std::string verb = command.substr(0, command.find(' '));
        if (verb == "EPRT" || verb == "PORT" || verb == "EPSV" || verb == "PASV")
            verbs.push_back(verb);
    }
    return verbs;
}

class FtpPassiveTest : public FtpTest {};

// Behind a router that stops active data connections: the server refuses
// PORT, or agrees and never gets through. The connection logs in again,
// passive, stores the file and stays passive.
TEST_F(FtpPassiveTest, AnActiveConnectionThatCannotComeAboutSwitchesToPassiveForGood)
{
    m_session.SetTimeouts(2s);
    const struct {
        const char* what;
        FtpServerOptions options;
    } cases[] = {
        {"refused", {.refusePort = true}},
        {"never made", {.stallDataConnection = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FtpServer server(c.options);
        WriteFile(server.Root() + "/index.htm", "the good old copy");
        auto connection = Connect(server);
        EXPECT_FALSE(connection->IsPassive());
        Store(*connection, "index.htm", "<html>new</html>");
        EXPECT_TRUE(connection->IsPassive());
        Store(*connection, "b.htm", "b");
        connection.reset();

        EXPECT_EQ(ReadFile(server.Root() + "/index.htm"), "<html>new</html>");
        EXPECT_EQ(ReadFile(server.Root() + "/b.htm"), "b");
        EXPECT_EQ(server.Logins(), 2);
        std::vector<std::string> verbs = DataConnectionCommands(server);
        // The active attempt first, then passive only: EPSV for each file.
        ASSERT_FALSE(verbs.empty());
        EXPECT_TRUE(verbs.front() == "EPRT" || verbs.front() == "PORT");
        verbs.erase(verbs.begin(), std::find(verbs.begin(), verbs.end(), "EPSV"));
        EXPECT_EQ(verbs, (std::vector<std::string>{"EPSV", "EPSV"}));
    }
}

TEST_F(FtpPassiveTest, APassiveChoiceMadeBeforeNeverTriesActive)
{
    FtpServer server({.refusePort = true});
    auto connection = m_session.GetFtpConnection(server.HostField(), server.User(), server.Password(),
                                                 {.passive = true});
    EXPECT_TRUE(connection->IsPassive());
    Store(*connection, "a.htm", "a");
    Store(*connection, "b.htm", "b");
    EXPECT_EQ(DataConnectionCommands(server), (std::vector<std::string>{"EPSV", "EPSV"}));
    EXPECT_EQ(server.Logins(), 1);
}

// A server that refuses what the data connection needs for another
// reason is not taken for a firewall.
TEST_F(FtpPassiveTest, ARefusedStoreStaysActive)
{
    FtpServer server({.file = "a.htm", .storReply = "553 Not allowed."});
    auto connection = Connect(server);
    EXPECT_EQ(ErrorCodeOf([&] { connection->OpenFile("a.htm", Temporary("a.htm")); }), ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_FALSE(connection->IsPassive());
    EXPECT_EQ(server.Logins(), 1);
}

} // namespace

/*
 * Drives GetFtpConnection on the fixture's m_session against a local FtpServer, checking how the
 * Host field and the login are read. Accepted host forms must reach the server and store a file
 * there. Malformed fields and credentials holding line breaks or a NUL must fail as an invalid URL
 * before any connection. Refused logins, a closed port and an unresolvable name must each give
 * their own error code. The server's Connections and Logins counters show whether a call got as
 * far as the server.
 */
#include <gtest/gtest.h>

#include "tests/net/FtpTestSupport.h"
#include "tests/support/TestFiles.h"

namespace {

class FtpConnectTest : public FtpTest {};

// Each case starts a server on its own address and appends that server's port, as in "[::1]:" plus
// the port. Storing the field's own text as index.htm proves that this server was the one reached.
TEST_F(FtpConnectTest, HostFieldMayCarryThePortAndTheScheme)
{
    const struct {
        std::string address;
        std::string host; // the Host field without ":port"
    } cases[] = {
        {"127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "localhost"},
        {"::1", "[::1]"},
        {"127.0.0.1", "ftp://127.0.0.1"},
        {"::1", "FTP://[::1]"},
    };
    for (const auto& c : cases) {
        FtpServer server({.address = c.address});
        const std::string field = c.host + ":" + std::to_string(server.Port());
        auto connection = m_session.GetFtpConnection(field, server.User(), server.Password());
        Store(*connection, "index.htm", field);
        EXPECT_EQ(ReadFile(server.Root() + "/index.htm"), field);
    }
}

TEST_F(FtpConnectTest, AnInvalidHostFieldMakesNoConnection)
{
    FtpServer server;
    const std::string hostAndPort = server.HostField();
    // Each entry adds one thing beyond host and port: a path, user info, a query, a fragment,
    // surrounding whitespace, a line break, or a scheme other than ftp.
    const std::string fields[] = {
        "",
        hostAndPort + "/",
        hostAndPort + "/dir",
        "user@" + hostAndPort,
        hostAndPort + "?x",
        hostAndPort + "#x",
        " " + hostAndPort,
        hostAndPort + "\r\n",
        "http://" + hostAndPort,
        "ftp://user@" + hostAndPort,
        "ftp://" + hostAndPort + "/dir",
    };
    for (const std::string& field : fields)
        EXPECT_EQ(ErrorCodeOf([&] { m_session.GetFtpConnection(field, server.User(), server.Password()); }),
                  ERROR_INTERNET_INVALID_URL)
            << field;
    // Zero connections shows that every field was rejected before anything was dialled.
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(FtpConnectTest, ALoginWithALineBreakNeverReachesTheServer)
{
    FtpServer server;
    // The cases hold CR LF followed by a command, a bare LF, and a NUL; the explicit length of 5
    // keeps the NUL inside the string.
    const struct {
        std::string user, password;
    } cases[] = {
        {server.User(), server.Password() + "\r\nDELE index.htm"},
        {server.User() + "\nPASS x", server.Password()},
        {server.User(), std::string("pa\0ss", 5)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ErrorCodeOf([&] { m_session.GetFtpConnection(server.HostField(), c.user, c.password); }),
                  ERROR_INTERNET_INVALID_URL);
    EXPECT_EQ(server.Connections(), 0);
}

TEST_F(FtpConnectTest, RefusedCredentialsAreALoginFailure)
{
    FtpServer server;
    const struct {
        std::string user, password;
    } cases[] = {
        {server.User(), "wrong"},
        {server.User(), ""},
        {"nobody", server.Password()},
    };
    for (const auto& c : cases) {
        std::string detail;
        EXPECT_EQ(ErrorCodeOf([&] {
                      try {
                          m_session.GetFtpConnection(server.HostField(), c.user, c.password);
                      } catch (const CInternetException& e) {
                          detail = e.what();
                          throw;
                      }
                  }),
                  ERROR_INTERNET_INCORRECT_PASSWORD)
            << c.user << " / " << c.password;
        // What went wrong says nothing of the password.
        if (!c.password.empty()) {
            // An empty password is skipped, because find of an empty string always matches at
            // position 0.
            EXPECT_EQ(detail.find(c.password), std::string::npos) << detail;
        }
    }
    EXPECT_EQ(server.Logins(), 0);
}

TEST_F(FtpConnectTest, ARefusedConnectionCannotConnect)
{
    std::string field;
    {
        // The server is destroyed at the end of this block, so the port named in field has nothing
        // listening, and the connect is refused.
        FtpServer gone;
        field = gone.HostField();
    }
    EXPECT_EQ(ErrorCodeOf([&] { m_session.GetFtpConnection(field, "user", "password"); }),
              ERROR_INTERNET_CANNOT_CONNECT);
}

TEST_F(FtpConnectTest, AnUnknownHostIsNotResolved)
{
    // The .invalid domain never resolves.
    EXPECT_EQ(ErrorCodeOf([&] { m_session.GetFtpConnection("tolvark-test.invalid:2121", "user", "password"); }),
              ERROR_INTERNET_NAME_NOT_RESOLVED);
}

} // namespace

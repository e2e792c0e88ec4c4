#include <cstdlib>
#include <gtest/gtest.h>

#include "framework/net/ServerTrust.h"
#include "tests/net/FtpTestSupport.h"
#include "tests/support/TestCertificates.h"

namespace {

const TestCertificates& Certificates()
{
    return TestCertificates::Shared();
}

// An FTPS server that accepts nothing in clear.
FtpServer TlsServer(const CertificateFiles& certificate)
{
    return FtpServer({.tlsCertificate = certificate.certificate, .tlsKey = certificate.key, .tlsRequired = true});
}

class FtpsTest : public FtpTest {
protected:
    // The test's authority stands for the system's certificate store, as
    // SSL_CERT_FILE makes it for every OpenSSL program.
    void SetUp() override
    {
        FtpTest::SetUp();
        ::setenv("SSL_CERT_FILE", Certificates().Authority().c_str(), 1);
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    std::unique_ptr<CFtpConnection> ConnectFtps(const FtpServer& server, const ServerChoices& choices = {},
                                                const std::string& host = "127.0.0.1")
    {
        return m_session.GetFtpConnection("ftps://" + host + ":" + std::to_string(server.Port()), server.User(),
                                          server.Password(), choices);
    }

    // The trust problem that the connection stops at, or none.
    std::optional<TrustProblem> TrustProblemOf(const FtpServer& server, const ServerChoices& choices = {})
    {
        try {
            ConnectFtps(server, choices);
        } catch (const CServerTrustException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_INTERNET_SEC_CERT_ERRORS);
            return e.m_problem;
        }
        return std::nullopt;
    }
};

TEST_F(FtpsTest, StoresFilesOverTlsAndSendsNothingOfTheLoginBeforeIt)
{
    FtpServer server = TlsServer(Certificates().Good());
    WriteFile(server.Root() + "/index.htm", "the good old copy");
    for (const std::string host : {"127.0.0.1", "localhost"}) {
        auto connection = ConnectFtps(server, {}, host);
        const std::string big = RandomBytes(2 << 20, 4);
        Store(*connection, "index.htm", "<html>" + host + "</html>");
        Store(*connection, "big.bin", big);
        Store(*connection, "empty.htm", "");
        connection.reset();
        EXPECT_EQ(ReadFile(server.Root() + "/index.htm"), "<html>" + host + "</html>");
        EXPECT_TRUE(ReadFile(server.Root() + "/big.bin") == big);
        EXPECT_EQ(ReadFile(server.Root() + "/empty.htm"), "");
    }
    const std::vector<std::string> commands = server.Commands();
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "AUTH TLS");
    EXPECT_EQ(commands[1].rfind("USER ", 0), 0u) << commands[1];
    EXPECT_EQ(server.Logins(), 2);
}

TEST_F(FtpsTest, ACertificateThatFailsStopsBeforeTheLoginAndSaysWhy)
{
    const struct {
        const char* what;
        CertificateFiles certificate;
        bool trustTheAuthority;
        std::string reason;
    } cases[] = {
        {"expired", Certificates().Expired(), true, "the certificate has expired"},
        {"made for another host", Certificates().WrongHost(), true, "the certificate was made for another host"},
        {"self-signed", Certificates().SelfSigned(), true, "the certificate is self-signed"},
        {"from an authority this computer does not know", Certificates().Good(), false,
         "the certificate was issued by an authority that this computer does not trust"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.trustTheAuthority)
            ::unsetenv("SSL_CERT_FILE");
        FtpServer server = TlsServer(c.certificate);
        const std::optional<TrustProblem> problem = TrustProblemOf(server);
        ASSERT_TRUE(problem);
        EXPECT_EQ(problem->kind, TrustProblem::Kind::certificate);
        EXPECT_EQ(problem->reason, c.reason);
        EXPECT_EQ(problem->fingerprint, TestCertificates::Fingerprint(c.certificate.certificate));
        EXPECT_FALSE(problem->replacesTrusted);
        EXPECT_EQ(server.Commands(), std::vector<std::string>{"AUTH TLS"});
        ::setenv("SSL_CERT_FILE", Certificates().Authority().c_str(), 1);
    }
}

// Trusted, a certificate passes whatever its faults, for every file's
// data connection too; another one is refused again, and said to differ.
TEST_F(FtpsTest, ATrustedCertificatePassesAndNoOtherDoes)
{
    const CertificateFiles& trusted = Certificates().SelfSigned();
    const ServerChoices choices{.trustedCertificate = TestCertificates::Fingerprint(trusted.certificate)};
    {
        FtpServer server = TlsServer(trusted);
        auto connection = ConnectFtps(server, choices);
        Store(*connection, "a.htm", "a");
        Store(*connection, "b.htm", "b");
        EXPECT_EQ(ReadFile(server.Root() + "/b.htm"), "b");
    }
    FtpServer server = TlsServer(Certificates().Expired());
    const std::optional<TrustProblem> problem = TrustProblemOf(server, choices);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->reason, "the certificate has expired");
    EXPECT_EQ(problem->fingerprint, TestCertificates::Fingerprint(Certificates().Expired().certificate));
    EXPECT_TRUE(problem->replacesTrusted);
    EXPECT_EQ(server.Logins(), 0);
}

TEST_F(FtpsTest, AServerWithoutTlsIsNotLoggedIntoInClear)
{
    FtpServer server;
    EXPECT_NE(ErrorCodeOf([&] { ConnectFtps(server); }), 0u);
    EXPECT_EQ(server.Logins(), 0);
    for (const std::string& command : server.Commands())
        EXPECT_EQ(command.find("USER"), std::string::npos) << command;
}

} // namespace

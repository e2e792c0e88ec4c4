// FTPS against vsftpd and ProFTPD as hosts run them: both refuse, by
// default, a data connection that does not resume the control connection's
// TLS session.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>
#include <vector>

#include "framework/net/HostField.h"
#include "tests/net/FtpTestSupport.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/VsftpdServer.h"

namespace {

// One of the servers, reached as a user reaches it.
struct RealServer {
    std::shared_ptr<void> server;
    std::string host; // the Host field
    std::string user, password, root;
};

// vsftpd's own ciphers for TLS 1.2 take an RSA key only.
RealServer Vsftpd(const std::string& tlsMaxVersion = {})
{
    const CertificateFiles& certificate =
        tlsMaxVersion.empty() ? TestCertificates::Shared().Good() : TestCertificates::Shared().GoodRsa();
    auto server = std::make_shared<VsftpdServer>(VsftpdServerOptions{
        .tlsCertificate = certificate.certificate, .tlsKey = certificate.key, .tlsMaxVersion = tlsMaxVersion});
    return {server, "ftps://localhost:" + std::to_string(server->Port()), server->User(), server->Password(),
            server->Root()};
}

RealServer Proftpd(const std::string& tlsProtocol = {})
{
    const CertificateFiles& certificate = TestCertificates::Shared().Good();
    auto server = std::make_shared<ProftpdServer>(ProftpdServerOptions{
        .tlsCertificate = certificate.certificate, .tlsKey = certificate.key, .tlsProtocol = tlsProtocol});
    return {server, "ftps://localhost:" + std::to_string(server->Port()), server->User(), server->Password(),
            server->Root()};
}

class FtpsServersTest : public FtpTest {
protected:
    void SetUp() override
    {
        FtpTest::SetUp();
        ::setenv("SSL_CERT_FILE", TestCertificates::Shared().Authority().c_str(), 1);
        m_session.SetConversationListener([this](const std::string& line) { m_conversation.push_back(line); });
    }
    void TearDown() override { ::unsetenv("SSL_CERT_FILE"); }

    // How many TLS connections curl made with this version ("TLSv1.3").
    int ConnectionsOver(const std::string& version) const
    {
        int count = 0;
        for (const std::string& line : m_conversation)
            count += line.rfind("* SSL connection using " + version + " ", 0) == 0;
        return count;
    }

    std::vector<std::string> m_conversation;
};

// Each file's data connection resumes the session: a third file needs
// more than the two TLS 1.3 tickets that OpenSSL's servers hand out at the
// login, and the first data connection must not spend the session.
TEST_F(FtpsServersTest, EveryFileReachesServersThatRequireTheSessionResumed)
{
    const struct {
        const char* what;
        std::function<RealServer()> start;
        const char* version;
    } cases[] = {
        {"vsftpd", [] { return Vsftpd(); }, "TLSv1.3"},
        {"vsftpd on a host that allows TLS 1.2 at most", [] { return Vsftpd("TLSv1.2"); }, "TLSv1.2"},
        {"ProFTPD", [] { return Proftpd(); }, "TLSv1.3"},
        {"ProFTPD with TLS 1.2 only", [] { return Proftpd("TLSv1.2"); }, "TLSv1.2"},
        {"ProFTPD with TLS 1.3 only", [] { return Proftpd("TLSv1.3"); }, "TLSv1.3"},
    };
    constexpr int kFiles = 5;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_conversation.clear();
        const RealServer server = c.start();
        const std::string big = RandomBytes(3 << 20, 8);
        try {
            auto connection = m_session.GetFtpConnection(server.host, server.user, server.password);
            for (int i = 0; i < kFiles; ++i)
                Store(*connection, "page" + std::to_string(i) + ".htm", "<p>" + std::to_string(i) + "</p>");
            Store(*connection, "big.bin", big);
        } catch (const CInternetException& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        for (int i = 0; i < kFiles; ++i)
            EXPECT_EQ(ReadFile(server.root + "/page" + std::to_string(i) + ".htm"),
                      "<p>" + std::to_string(i) + "</p>");
        EXPECT_TRUE(ReadFile(server.root + "/big.bin") == big);
        // The control connection and one data connection a file.
        EXPECT_EQ(ConnectionsOver(c.version), kFiles + 2);
    }
}

// Hosts that offer only implicit TLS do so on port 990, which speaks TLS
// from the first byte; a client that waited there for a greeting in clear
// would wait for ever.
TEST_F(FtpsServersTest, Port990IsImplicitTls)
{
    ASSERT_EQ(::geteuid(), 0u) << "port 990 takes root";
    const CertificateFiles& certificate = TestCertificates::Shared().Good();
    VsftpdServer server({.tlsCertificate = certificate.certificate,
                         .tlsKey = certificate.key,
                         .implicitTls = true,
                         .port = ServerAddress::kImplicitFtpsPort});
    for (const std::string scheme : {"ftps", "ftpes"}) {
        SCOPED_TRACE(scheme);
        m_conversation.clear();
        auto connection = m_session.GetFtpConnection(scheme + "://localhost:990", server.User(), server.Password());
        Store(*connection, scheme + ".htm", "<p>" + scheme + "</p>");
        Store(*connection, scheme + "-2.htm", "<p>again</p>");
        connection.reset();
        EXPECT_EQ(ReadFile(server.Root() + "/" + scheme + ".htm"), "<p>" + scheme + "</p>");
        EXPECT_EQ(ReadFile(server.Root() + "/" + scheme + "-2.htm"), "<p>again</p>");
        EXPECT_EQ(std::count(m_conversation.begin(), m_conversation.end(), "> AUTH TLS"), 0);
    }
}

} // namespace

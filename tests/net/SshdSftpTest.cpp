// SFTP against OpenSSH's sshd as hosts run it, which takes keys alone: the
// login through the agent, through the key files that ~/.ssh/config names
// and the default ones, keys under a passphrase, and what is said when no
// key is taken.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "framework/net/KnownHosts.h"
#include "tests/net/FtpTestSupport.h"
#include "tests/support/SshdServer.h"

namespace {

std::string Home()
{
    return std::getenv("HOME");
}

class SshdSftpTest : public FtpTest {
protected:
    void SetUp() override
    {
        FtpTest::SetUp();
        ::unsetenv("SSH_AUTH_SOCK");
        std::filesystem::remove_all(Home() + "/.ssh");
        std::filesystem::create_directories(Home() + "/.ssh");
        WriteFile(Home() + "/.ssh/known_hosts", m_server.KnownHostsLine() + "\n");
        m_session.SetConversationListener([this](const std::string& line) { m_conversation.push_back(line); });
        m_session.SetPassphraseSource([this](const std::string& keyFile, bool again) -> std::optional<std::string> {
            m_askedFor.push_back(keyFile + (again ? " again" : ""));
            return m_passphrase;
        });
    }
    void TearDown() override
    {
        ::unsetenv("SSH_AUTH_SOCK");
        std::filesystem::remove_all(Home() + "/.ssh");
    }

    std::unique_ptr<CFtpConnection> Connect(const std::string& host, const std::string& user = "root")
    {
        return m_session.GetFtpConnection(host, user, "");
    }

    // The detail of the login's failure; empty when it succeeded.
    std::string LoginFailure(const std::string& host)
    {
        try {
            Connect(host);
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_INTERNET_INCORRECT_PASSWORD) << e.what();
            return e.Detail();
        }
        return {};
    }

    bool Said(const std::string& line) const
    {
        return std::find(m_conversation.begin(), m_conversation.end(), line) != m_conversation.end();
    }

    SshdServer m_server;
    std::vector<std::string> m_conversation;
    std::optional<std::string> m_passphrase;
    std::vector<std::string> m_askedFor;
};

// OpenSSH 8.8 and later take RSA keys signed with SHA-2 only.
TEST_F(SshdSftpTest, KeysOfEveryTypeLogInThroughTheAgentAndFilesAreReplacedAtOnce)
{
    for (const char* type : {"ed25519", "ecdsa", "rsa"}) {
        SCOPED_TRACE(type);
        m_conversation.clear();
        SshAgent agent;
        const SshKeyPair key = MakeSshKey(MakeTempFolder() + "/key", type);
        agent.Add(key);
        m_server.Authorize(key);
        ::setenv("SSH_AUTH_SOCK", agent.Socket().c_str(), 1);
        auto connection = Connect(m_server.HostField());
        Store(*connection, "index.htm", std::string("<p>") + type + "</p>");
        Store(*connection, "index.htm", std::string("<p>") + type + ", again</p>");
        connection.reset();
        EXPECT_EQ(ReadFile(m_server.Root() + "/index.htm"), std::string("<p>") + type + ", again</p>");
        // OpenSSH's rename replaces the old copy at once; SFTP's own would
        // need it removed first, and the page would be missing meanwhile.
        EXPECT_TRUE(Said("> posix-rename " + Temporary("index.htm") + " index.htm"));
        EXPECT_FALSE(Said("> remove index.htm"));
    }
}

TEST_F(SshdSftpTest, KeyFilesComeFromSshConfigForAHostAliasAndFromTheDefaults)
{
    // A default key file, with nothing in ~/.ssh/config.
    m_server.Authorize(MakeSshKey(Home() + "/.ssh/id_ecdsa", "ecdsa"));
    auto connection = Connect(m_server.HostField());
    Store(*connection, "a.htm", "by the default key");
    connection.reset();
    EXPECT_EQ(ReadFile(m_server.Root() + "/a.htm"), "by the default key");

    // An alias, with the server's address, port, account and key in the
    // configuration only.
    std::filesystem::remove(Home() + "/.ssh/id_ecdsa");
    std::filesystem::create_directories(Home() + "/keys");
    m_server.Authorize(MakeSshKey(Home() + "/keys/site", "ed25519"));
    WriteFile(Home() + "/.ssh/config", "Host other\n"
                                       "    Port 1\n"
                                       "Host mysite\n"
                                       "    HostName 127.0.0.1\n"
                                       "    Port " + std::to_string(m_server.Port()) + "\n"
                                       "    User root\n"
                                       "    IdentityFile ~/keys/site\n");
    connection = Connect("sftp://mysite", "");
    Store(*connection, "b.htm", "by the alias");
    connection.reset();
    EXPECT_EQ(ReadFile(m_server.Root() + "/b.htm"), "by the alias");

    // A port in the Host field wins over the configuration's.
    WriteFile(Home() + "/.ssh/config", "Host mysite\n"
                                       "    HostName 127.0.0.1\n"
                                       "    Port 1\n"
                                       "    IdentityFile ~/keys/site\n");
    connection = Connect("sftp://mysite:" + std::to_string(m_server.Port()));
    Store(*connection, "c.htm", "by the alias and the field's port");
    connection.reset();
    EXPECT_EQ(ReadFile(m_server.Root() + "/c.htm"), "by the alias and the field's port");
}

TEST_F(SshdSftpTest, WhatWasTriedIsSaidWhenNoKeyIsTaken)
{
    SshAgent agent;
    agent.Add(MakeSshKey(MakeTempFolder() + "/stranger", "ed25519"));
    MakeSshKey(Home() + "/.ssh/id_ed25519", "ed25519");
    MakeSshKey(Home() + "/.ssh/id_rsa", "rsa");
    ::setenv("SSH_AUTH_SOCK", agent.Socket().c_str(), 1);
    EXPECT_EQ(LoginFailure(m_server.HostField()),
              "no key accepted (tried the agent, ~/.ssh/id_ed25519 and ~/.ssh/id_rsa)");
    ::unsetenv("SSH_AUTH_SOCK");
    std::filesystem::remove(Home() + "/.ssh/id_rsa");
    EXPECT_EQ(LoginFailure(m_server.HostField()), "no key accepted (tried ~/.ssh/id_ed25519)");
    std::filesystem::remove(Home() + "/.ssh/id_ed25519");
    EXPECT_EQ(LoginFailure(m_server.HostField()), "no key found and no password given");
}

// Asked for only where the server would take the key, and once a login.
TEST_F(SshdSftpTest, AKeyUnderAPassphraseIsOpenedWithTheOneGiven)
{
    const std::string keyFile = Home() + "/.ssh/id_ed25519";
    MakeSshKey(Home() + "/.ssh/id_ecdsa", "ecdsa", "not asked for");
    m_server.Authorize(MakeSshKey(keyFile, "ed25519", "open sesame"));

    m_passphrase = std::nullopt;
    EXPECT_EQ(LoginFailure(m_server.HostField()),
              "no key accepted (tried ~/.ssh/id_ed25519 and ~/.ssh/id_ecdsa); ~/.ssh/id_ed25519 needs its "
              "passphrase, and none was given");
    m_passphrase = "open sesami";
    m_askedFor.clear();
    EXPECT_EQ(LoginFailure(m_server.HostField()),
              "no key accepted (tried ~/.ssh/id_ed25519 and ~/.ssh/id_ecdsa); the passphrase of "
              "~/.ssh/id_ed25519 is wrong");
    EXPECT_EQ(m_askedFor, (std::vector<std::string>{keyFile, keyFile + " again"}));
    m_passphrase = "open sesame";
    m_askedFor.clear();
    auto connection = Connect(m_server.HostField());
    Store(*connection, "a.htm", "under a passphrase");
    EXPECT_EQ(ReadFile(m_server.Root() + "/a.htm"), "under a passphrase");
    EXPECT_EQ(m_askedFor, std::vector<std::string>{keyFile});
}

} // namespace

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <set>

#include "framework/net/KnownHosts.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/SftpServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tests/upload/RecordingOwner.h"
#include "tests/upload/SiteFolderTest.h"
#include "tracker/ChangeTracker.h"
#include "upload/UploadTask.h"

namespace {

// The run over FTPS and SFTP, with the questions it puts to the user.
class SecureUploadTest : public SiteFolderTest {
protected:
    void SetUp() override
    {
        SiteFolderTest::SetUp();
        std::filesystem::remove(std::string(std::getenv("HOME")) + "/.ssh/known_hosts");
    }

    // One run of the page folder to the server the Host field names.
    void Send(RecordingOwner& owner, const std::string& host, const std::string& user, const std::string& password,
              ServerChoices choices = {})
    {
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({host, user, password, choices});
        tracker.SetFolderAndRescan(m_site);
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
    }

    // What the record holds: a file's name, size and time each.
    static std::set<std::string> RecordedFiles()
    {
        CChangeTracker tracker(false);
        tracker.LeaveStateFileAsItIs();
        std::set<std::string> files;
        for (const FileEntry& entry : tracker.UpToDate())
            files.insert(entry.m_strName + " " + std::to_string(entry.m_dwSize) + " " + std::to_string(entry.m_time));
        return files;
    }

};

// Whatever carries them, and whichever server takes them, the same bytes
// arrive and the same record is left. Small files go over several
// connections at once, each of whose data connections resumes its own
// control connection's TLS session over FTPS.
TEST_F(SecureUploadTest, EverySchemeSendsTheSameFilesAndLeavesTheSameRecord)
{
    const std::string big = RandomBytes(1 << 20, 6);
    Put("index.htm", "<html>home</html>");
    Put("big.bin", big);
    Put("empty.htm", "");
    for (int i = 0; i < 12; ++i)
        Put("page" + std::to_string(i) + ".htm", RandomBytes(2000 + i, static_cast<unsigned>(i)));
    const CertificateFiles& certificate = TestCertificates::Shared().Good();
    ::setenv("SSL_CERT_FILE", TestCertificates::Shared().Authority().c_str(), 1);
    VsftpdServer ftp;
    VsftpdServer vsftpd({.tlsCertificate = certificate.certificate, .tlsKey = certificate.key});
    ProftpdServer proftpd({.tlsCertificate = certificate.certificate, .tlsKey = certificate.key});
    SftpServer sftp;
    AppendKnownHost(TolvarksKnownHostsFile(), sftp.KnownHostsLine());
    auto ftps = [](auto& server) { return "ftps://localhost:" + std::to_string(server.Port()); };
    const struct {
        const char* what;
        std::string host, user, password, root;
    } cases[] = {
        {"ftp", ftp.HostField(), ftp.User(), ftp.Password(), ftp.Root()},
        {"ftps to vsftpd", ftps(vsftpd), vsftpd.User(), vsftpd.Password(), vsftpd.Root()},
        {"ftps to ProFTPD", ftps(proftpd), proftpd.User(), proftpd.Password(), proftpd.Root()},
        {"sftp", sftp.HostField(), sftp.User(), sftp.Password(), sftp.Root()},
    };
    std::set<std::string> plainRecord;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(GetStateFilePath());
        RecordingOwner owner;
        Send(owner, c.host, c.user, c.password);
        EXPECT_EQ(owner.Status().back(), "Done");
        EXPECT_TRUE(owner.Messages().empty());
        EXPECT_TRUE(owner.Questions().empty());
        EXPECT_EQ(ReadFile(c.root + "/index.htm"), "<html>home</html>");
        EXPECT_TRUE(ReadFile(c.root + "/big.bin") == big);
        EXPECT_EQ(ReadFile(c.root + "/empty.htm"), "");
        for (int i = 0; i < 12; ++i)
            EXPECT_TRUE(ReadFile(c.root + "/page" + std::to_string(i) + ".htm")
                        == RandomBytes(2000 + i, static_cast<unsigned>(i)));
        // Files land, and are recorded, in whichever order the
        // connections finish them.
        const std::set<std::string> record = RecordedFiles();
        EXPECT_EQ(record.size(), 15u);
        if (plainRecord.empty())
            plainRecord = record;
        EXPECT_EQ(record, plainRecord);
    }
    ::unsetenv("SSL_CERT_FILE");
}

TEST_F(SecureUploadTest, ACertificateTheUserTrustsIsRememberedAndOneHeDoesNotStopsTheRun)
{
    Put("a.htm", "a");
    const CertificateFiles& certificate = TestCertificates::Shared().SelfSigned();
    const std::string fingerprint = TestCertificates::Fingerprint(certificate.certificate);
    FtpServer server({.tlsCertificate = certificate.certificate, .tlsKey = certificate.key, .tlsRequired = true});
    const std::string host = "ftps://127.0.0.1:" + std::to_string(server.Port());
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "trusted" : "not trusted");
        RecordingOwner owner;
        owner.answerYes = yes;
        Send(owner, host, server.User(), server.Password());
        ASSERT_EQ(owner.Questions().size(), 1u);
        EXPECT_EQ(owner.Questions()[0], "The certificate of " + host +
                                            " cannot be trusted: the certificate is self-signed.\n\n"
                                            "Its SHA-256 fingerprint:\n" + fingerprint +
                                            "\n\nCompare it with the one your host publishes. Trust exactly this "
                                            "certificate for this server from now on?");
        EXPECT_TRUE(owner.Messages().empty());
        if (yes) {
            EXPECT_EQ(owner.Status().back(), "Done");
            EXPECT_EQ(owner.Remembered(), std::vector<std::string>{"certificate " + fingerprint});
            EXPECT_EQ(ReadFile(server.Root() + "/a.htm"), "a");
        } else {
            EXPECT_EQ(owner.Status().back(), "Server not trusted");
            EXPECT_TRUE(owner.Remembered().empty());
            EXPECT_EQ(server.Logins(), 0);
        }
    }

    // Another certificate where the user trusted this one: a warning, with
    // both fingerprints to compare.
    Put("b.htm", "b");
    const CertificateFiles& other = TestCertificates::Shared().Good();
    FtpServer changed({.tlsCertificate = other.certificate, .tlsKey = other.key, .tlsRequired = true});
    const std::string changedHost = "ftps://127.0.0.1:" + std::to_string(changed.Port());
    RecordingOwner owner;
    Send(owner, changedHost, changed.User(), changed.Password(), {.trustedCertificate = fingerprint});
    ASSERT_EQ(owner.Questions().size(), 1u);
    const std::string question = owner.Questions()[0];
    EXPECT_EQ(question.rfind("WARNING The certificate of " + changedHost, 0), 0u) << question;
    EXPECT_NE(question.find("It is not the certificate you chose to trust for this server before."), std::string::npos);
    EXPECT_NE(question.find("The SHA-256 fingerprint of the one you trusted:\n" + fingerprint + "\n"),
              std::string::npos) << question;
    EXPECT_NE(question.find("Of the one it offers now:\n" + TestCertificates::Fingerprint(other.certificate)),
              std::string::npos) << question;
    EXPECT_EQ(owner.Status().back(), "Server not trusted");
    EXPECT_EQ(changed.Logins(), 0);
}

TEST_F(SecureUploadTest, AnUnknownHostKeyIsAskedAboutOnceAndAChangedOneOnlyWarnedOf)
{
    Put("a.htm", "a");
    SftpServer first;
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "trusted" : "not trusted");
        RecordingOwner owner;
        owner.answerYes = yes;
        Send(owner, first.HostField(), first.User(), first.Password());
        ASSERT_EQ(owner.Questions().size(), 1u);
        EXPECT_NE(owner.Questions()[0].find(first.HostKeyFingerprint()), std::string::npos);
        EXPECT_NE(owner.Questions()[0].find(TolvarksKnownHostsFile()), std::string::npos);
        EXPECT_EQ(owner.Status().back(), yes ? "Done" : "Server not trusted");
        EXPECT_EQ(std::filesystem::exists(TolvarksKnownHostsFile()), yes);
    }
    EXPECT_EQ(ReadFile(TolvarksKnownHostsFile()), first.KnownHostsLine() + "\n");
    EXPECT_EQ(ReadFile(first.Root() + "/a.htm"), "a");

    // The same address and port with another key.
    Put("b.htm", "b");
    SftpServer second;
    WriteFile(TolvarksKnownHostsFile(), second.KnownHostsLine().substr(0, second.KnownHostsLine().find(' ')) + " " +
                                            first.HostPublicKey() + "\n");
    RecordingOwner owner;
    owner.answerYes = true;
    Send(owner, second.HostField(), second.User(), second.Password());
    EXPECT_TRUE(owner.Questions().empty());
    ASSERT_EQ(owner.Messages().size(), 1u);
    EXPECT_EQ(owner.Warnings(), 1);
    EXPECT_EQ(owner.Messages()[0].rfind("WARNING: the host key of " + second.HostField() +
                                            " is not the one known for it in " + TolvarksKnownHostsFile() + ":1.",
                                        0),
              0u)
        << owner.Messages()[0];
    EXPECT_NE(owner.Messages()[0].find(second.HostKeyFingerprint()), std::string::npos);
    EXPECT_EQ(owner.Status().back(), "Server not trusted");
    EXPECT_EQ(second.Logins(), 0);

    // Only a key of another type is known: asked about, as OpenSSH asks,
    // with the known one's type and place said.
    const SshKeyPair otherType = MakeSshKey(MakeTempFolder() + "/key", "ecdsa");
    const std::string name = second.KnownHostsLine().substr(0, second.KnownHostsLine().find(' '));
    WriteFile(TolvarksKnownHostsFile(), "# keys\n" + name + " " + otherType.publicKeyLine + "\n");
    RecordingOwner asked;
    Send(asked, second.HostField(), second.User(), second.Password());
    ASSERT_EQ(asked.Questions().size(), 1u);
    EXPECT_NE(asked.Questions()[0].find("A key of another type (ecdsa-sha2-nistp256) is known for it, in " +
                                        TolvarksKnownHostsFile() + ":2."),
              std::string::npos)
        << asked.Questions()[0];
    EXPECT_EQ(asked.Status().back(), "Server not trusted");
}

// Every connection of the run logs in with the key; the user is asked for
// its passphrase once.
TEST_F(SecureUploadTest, AKeysPassphraseIsAskedForOnceARun)
{
    SshdServer server;
    const std::string keyFile = LogInWithAHomeKey(server, "open sesame");
    for (int i = 0; i < 12; ++i)
        Put("page" + std::to_string(i) + ".htm", RandomBytes(3000, static_cast<unsigned>(i)));
    RecordingOwner owner;
    owner.passphrase = "open sesame";
    Send(owner, server.HostField(), server.User(), "");
    EXPECT_EQ(owner.Status().back(), "Done");
    EXPECT_EQ(owner.Questions(), std::vector<std::string>{"passphrase of " + keyFile});
    for (int i = 0; i < 12; ++i)
        EXPECT_TRUE(ReadFile(server.Root() + "/page" + std::to_string(i) + ".htm")
                    == RandomBytes(3000, static_cast<unsigned>(i)));
    // More than one connection logged in.
    const std::string log = server.Log();
    std::size_t accepted = 0;
    for (auto at = log.find("Accepted publickey"); at != std::string::npos; at = log.find("Accepted publickey", at + 1))
        ++accepted;
    EXPECT_GT(accepted, 1u) << log;
}

TEST_F(SecureUploadTest, APassiveSwitchIsShownAndRemembered)
{
    Put("a.htm", "a");
    Put("b.htm", "b");
    FtpServer server({.refusePort = true});
    RecordingOwner owner;
    Send(owner, server.HostField(), server.User(), server.Password());
    EXPECT_EQ(owner.Status().back(), "Done");
    const std::vector<std::string> status = owner.Status();
    EXPECT_EQ(std::count(status.begin(), status.end(), "Passive mode"), 1);
    EXPECT_EQ(owner.Remembered(), std::vector<std::string>{"passive"});
    EXPECT_EQ(ReadFile(server.Root() + "/b.htm"), "b");
}

} // namespace

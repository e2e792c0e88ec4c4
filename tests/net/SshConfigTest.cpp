// ~/.ssh/config read as ssh reads it for one host.
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

#include "framework/net/SshConfig.h"
#include "tests/support/TestFiles.h"

namespace {

class SshConfigTest : public ::testing::Test {
protected:
    void SetUp() override { m_folder = MakeTempFolder(); }

    // Writes the config text to one file in the test's folder, replacing it on each call, and
    // reads it for the alias as the given local user, with no port given and that file as the only
    // configuration.
    SshHostConfig Read(const std::string& alias, const std::string& config, const std::string& user = "webmaster")
    {
        WriteFile(m_folder + "/config", config);
        return ReadSshConfig(alias, user, std::nullopt, {m_folder + "/config"});
    }

    std::string m_folder;
};

TEST_F(SshConfigTest, TheFirstValueWinsAndKeyFilesAddUp)
{
    // For "mysite", HostName and Port come from the first block, and the later "Port=22" is
    // skipped because the first value wins. User comes from "Host *" as "nobody", because
    // "*.example.net" is matched against the alias. Both IdentityFile lines are kept, with "~"
    // expanded, whatever the keyword's case and however "=" is spaced.
    const std::string config = "# the site\n"
                               "Host mysite www.example.net\n"
                               "    HostName = ssh.example.net\n"
                               "    Port 2222\n"
                               "    IdentityFile ~/.ssh/site_key\n"
                               "Host *.example.net !private.example.net\n"
                               "    User =deploy\n"
                               "Host *\n"
                               "    Port=22\n"
                               "    User nobody\n"
                               "    IDENTITYFILE \"~/keys/with space\"\n";
    const std::string home = std::getenv("HOME");
    const SshHostConfig site = Read("mysite", config);
    EXPECT_EQ(site.hostName, "ssh.example.net");
    EXPECT_EQ(site.port, 2222);
    EXPECT_EQ(site.user, "nobody");
    EXPECT_EQ(site.identityFiles, (std::vector<std::string>{home + "/.ssh/site_key", home + "/keys/with space"}));

    const SshHostConfig other = Read("www.example.net", config);
    EXPECT_EQ(other.user, "deploy");
    // The "!" pattern excludes this name from the wildcard block, so User falls through to "Host
    // *".
    EXPECT_EQ(Read("private.example.net", config).user, "nobody");

    const SshHostConfig unknown = Read("elsewhere", "Host mysite\n    HostName x\n");
    EXPECT_EQ(unknown.hostName, "elsewhere");
    EXPECT_FALSE(unknown.port);
    // With no block matching, the alias is kept as the host name, and the user stays empty rather
    // than taking the local user.
    EXPECT_EQ(unknown.user, "");
    EXPECT_TRUE(unknown.identityFiles.empty());
}

TEST_F(SshConfigTest, MatchBlocksIncludesAndTokens)
{
    WriteFile(m_folder + "/site.conf", "Host mysite\n    HostName %h.example.net\n");
    // Tokens are expanded only after every block is read. "%h" in the included file becomes
    // "mysite", and later "%h" gives the resulting host name. "%p" is the 2200 set by a later
    // block, and "%r" is the local user, since no User is set. "user" in a Match line compares
    // against that local user.
    const std::string config = "Include site.conf\n"
                               "Match originalhost mysite user webmaster\n"
                               "    IdentityFile %d/keys/%r@%h:%p\n"
                               "Match host mysite.example.net\n"
                               "    Port 2200\n"
                               "Match exec \"true\"\n"
                               "    User never\n"
                               "Match all final\n"
                               "    IdentityFile none\n";
    const std::string home = std::getenv("HOME");
    const SshHostConfig site = Read("mysite", config);
    EXPECT_EQ(site.hostName, "mysite.example.net");
    EXPECT_EQ(site.port, 2200);
    EXPECT_EQ(site.user, "");
    EXPECT_EQ(site.identityFiles, std::vector<std::string>{home + "/keys/webmaster@mysite.example.net:2200"});
    EXPECT_TRUE(Read("mysite", config, "someone").identityFiles.empty());
    // A port the user gave is the one "%p" means.
    WriteFile(m_folder + "/config", config);
    // With port 2222 passed in, "%p" gives 2222 instead of the configured 2200.
    EXPECT_EQ(ReadSshConfig("mysite", "webmaster", 2222, {m_folder + "/config"}).identityFiles,
              std::vector<std::string>{home + "/keys/webmaster@mysite.example.net:2222"});
}

TEST_F(SshConfigTest, AMissingFileSaysNothing)
{
    // A configuration file that does not exist raises no error, and the result falls back to the
    // alias as the host name.
    const SshHostConfig config = ReadSshConfig("mysite", "", std::nullopt, {m_folder + "/none"});
    EXPECT_EQ(config.hostName, "mysite");
    EXPECT_TRUE(config.identityFiles.empty());
}

} // namespace

// A run against vsftpd from behind a firewall that stops the server's
// connection back for an active data connection: dropped without a word,
// as home routers and most firewalls do, or refused.
#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "tests/support/EntryNames.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tests/upload/RecordingOwner.h"
#include "tracker/ChangeTracker.h"
#include "upload/UploadTask.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class ActiveBehindFirewallTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* mode = std::getenv("FIREWALLED_LINK");
        ASSERT_TRUE(mode) << "runs through tests/support/firewalled-link";
        m_mode = mode;
        UseFreshStateFolder();
        m_site = MakeTempFolder();
    }

    void Put(const std::string& name, const std::string& content)
    {
        WriteFile(m_site + "/" + name, content);
        SetFileTime(m_site + "/" + name, 1700000000);
    }

    // One run; how long it took.
    Clock::duration Send(RecordingOwner& owner, ServerChoices choices)
    {
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({m_server.HostField(), m_server.User(), m_server.Password(), choices});
        tracker.SetFolderAndRescan(m_site);
        const Clock::time_point start = Clock::now();
        EXPECT_TRUE(task.Start());
        EXPECT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
        return Clock::now() - start;
    }

    std::string m_mode;
    std::string m_site;
    // The ports that firewalled-link lets through.
    VsftpdServer m_server{VsftpdServerOptions{.port = 2121, .passiveFrom = 30000, .passiveTo = 30099}};
};

// The server takes the EPRT at once and tries to connect back only at the
// STOR, so that no reply tells of the firewall: 10 seconds of silence do.
TEST_F(ActiveBehindFirewallTest, TheRunSwitchesToPassiveSendsEverythingAndTheNextStartsPassive)
{
    for (const char* name : {"index.htm", "about.htm", "contact.htm", "style.css"})
        Put(name, std::string("<p>") + name + "</p>");
    RecordingOwner first;
    const Clock::duration took = Send(first, {});
    EXPECT_EQ(first.Status().back(), "Done");
    EXPECT_TRUE(first.Messages().empty()) << first.Messages().front();
    const std::vector<std::string> status = first.Status();
    EXPECT_EQ(std::count(status.begin(), status.end(), "Passive mode"), 1);
    EXPECT_EQ(first.Remembered(), std::vector<std::string>{"passive"});
    for (const char* name : {"index.htm", "about.htm", "contact.htm", "style.css"})
        EXPECT_EQ(ReadFile(m_server.Root() + "/" + name), std::string("<p>") + name + "</p>");
    // The server still tries to connect back with a temporary file of the
    // failed store open, but no longer under its name.
    EXPECT_EQ(NamesInFolder(m_server.Root()),
              (std::vector<std::string>{"about.htm", "contact.htm", "index.htm", "style.css"}));
    EXPECT_LT(took, m_mode == "drop" ? 20s : 5s);

    Put("index.htm", "<p>changed</p>");
    RecordingOwner second;
    EXPECT_LT(Send(second, {.passive = true}), 5s);
    EXPECT_EQ(second.Status().back(), "Done");
    EXPECT_TRUE(second.Remembered().empty());
    EXPECT_EQ(ReadFile(m_server.Root() + "/index.htm"), "<p>changed</p>");
}

} // namespace

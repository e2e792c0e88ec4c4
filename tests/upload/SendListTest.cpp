// The send list over a server in memory: what went at once, and in what
// order, seen from the stores themselves rather than from a server's log.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/EntryNames.h"
#include "tests/support/ListedFirst.h"
#include "tests/upload/FakeSite.h"
#include "tests/upload/RecordingOwner.h"
#include "tests/upload/SiteFolderTest.h"
#include "tracker/ChangeTracker.h"
#include "upload/SendList.h"

namespace {

class SendListTest : public SiteFolderTest {
protected:
    // Small files f00.htm, f01.htm...
    void PutSmallFiles(int count)
    {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%02d.htm", i);
            Put(name, RandomBytes(1000 + static_cast<std::size_t>(i), static_cast<unsigned>(i)));
        }
    }

    void SendAll(CChangeTracker& tracker, FakeSite& site)
    {
        std::atomic<std::int32_t> cancel{0};
        CSendList list(tracker, m_owner, cancel);
        const std::unique_ptr<CFtpConnection> first = site.LogIn();
        list.SendAll(*first, [&](bool) { return site.LogIn(); });
        EXPECT_TRUE(list.NotSentFiles().empty());
    }

    // Every file of the page folder stored whole, and recorded.
    void ExpectAllSentAndRecorded(const CChangeTracker& tracker, const FakeSite& site)
    {
        const std::map<std::string, std::string> files = site.Files();
        EXPECT_EQ(files.size(), tracker.UpToDate().size());
        for (const FileEntry& entry : tracker.UpToDate())
            EXPECT_TRUE(files.at(entry.m_strName) == ReadFile(m_site + "/" + entry.m_strName)) << entry.m_strName;
    }

    RecordingOwner m_owner;
};

// Small files go over four logins at once: each store waits until a
// second is under way beside it, which only other logins can bring about.
TEST_F(SendListTest, SmallFilesGoOverSeveralLoginsAtOnce)
{
    PutSmallFiles(12);
    CChangeTracker tracker(false);
    tracker.SetFolderAndRescan(m_site);
    FakeSite site({.storesToMeet = 2});
    SendAll(tracker, site);

    EXPECT_EQ(site.Logins(), 4);
    EXPECT_GE(site.MostStoresAtOnce(), 2);
    EXPECT_EQ(tracker.UpToDate().size(), 12u);
    ExpectAllSentAndRecorded(tracker, site);
}

// A large file goes alone: it opens once everything listed before it is
// stored, and nothing opens until it is.
TEST_F(SendListTest, ALargeFileGoesAloneAfterTheFilesBeforeIt)
{
    PutSmallFiles(12);
    Put("big.bin", RandomBytes(3 << 19, 99)); // 1.5 MiB
    CChangeTracker tracker(false);
    tracker.SetFolderWalk(ListedFirst({"f00.htm", "f01.htm", "f02.htm", "f03.htm", "f04.htm", "f05.htm", "big.bin"}));
    tracker.SetFolderAndRescan(m_site);
    FakeSite site({.storesToMeet = 2});
    SendAll(tracker, site);

    const std::vector<std::string> events = site.Events();
    const auto open = std::find(events.begin(), events.end(), "open big.bin with 1");
    ASSERT_NE(open, events.end()) << ::testing::PrintToString(events);
    ASSERT_NE(open + 1, events.end());
    EXPECT_EQ(*(open + 1), "stored big.bin");
    std::vector<std::string> storedBefore;
    for (auto e = events.begin(); e != open; ++e)
        if (e->starts_with("stored "))
            storedBefore.push_back(e->substr(7));
    std::sort(storedBefore.begin(), storedBefore.end());
    EXPECT_EQ(storedBefore, (std::vector<std::string>{"f00.htm", "f01.htm", "f02.htm", "f03.htm", "f04.htm", "f05.htm"}));
    EXPECT_GE(site.MostStoresAtOnce(), 2);
    EXPECT_EQ(tracker.UpToDate().size(), 13u);
    ExpectAllSentAndRecorded(tracker, site);
}

} // namespace

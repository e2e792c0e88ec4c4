// Small files over several connections at once: what each connection and
// the record end up with, a large file going alone, a server that takes
// one connection, a file tried again while the others go on, and a run
// that a Cancel ends.
#include <gtest/gtest.h>

#include <chrono>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/support/FtpServer.h"
#include "tests/support/ListedFirst.h"
#include "tests/support/TestFiles.h"
#include "tests/upload/RecordingOwner.h"
#include "tracker/ChangeTracker.h"
#include "tests/support/TestTemporaryNames.h"
#include "tests/upload/SiteFolderTest.h"
#include "upload/UploadTask.h"

namespace {

class ParallelSendTest : public SiteFolderTest {
protected:
    void Put(const std::string& name, const std::string& content)
    {
        SiteFolderTest::Put(name, content);
        m_contents[name] = content;
    }

    // Files of 1 to 4 KiB: each costs the server more in round trips than
    // in bytes.
    void PutSmallFiles(int count)
    {
        for (int i = 0; i < count; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "f%02d.htm", i);
            Put(name, RandomBytes(1024 + static_cast<std::size_t>(i) * 97 % 3072, static_cast<unsigned>(i)));
        }
    }

    void Login(CUploadTask& task, FtpServer& server)
    {
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        task.Tracker().SetFolderAndRescan(m_site);
    }

    void Run(CUploadTask& task)
    {
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(m_owner.WaitFinished());
        task.WaitUntilIdle();
    }

    // The names the reloaded record holds, sorted.
    static std::vector<std::string> Recorded()
    {
        std::vector<std::string> names;
        const CChangeTracker reloaded;
        for (const FileEntry& entry : reloaded.UpToDate())
            names.push_back(entry.m_strName);
        std::sort(names.begin(), names.end());
        return names;
    }

    // Every recorded file is on the server whole, under its own name.
    void ExpectRecordedFilesWholeOn(FtpServer& server)
    {
        for (const std::string& name : Recorded())
            EXPECT_TRUE(ReadFile(server.Root() + "/" + name) == m_contents.at(name)) << name;
    }

    // The STORs, RNTOs and logins the server saw, in its order.
    static std::vector<std::string> Stores(FtpServer& server)
    {
        std::vector<std::string> stores;
        for (const std::string& command : server.Commands())
            if (command.rfind("STOR ", 0) == 0 || command.rfind("RNTO ", 0) == 0)
                stores.push_back(WithoutRunMark(command));
        return stores;
    }

    std::map<std::string, std::string> m_contents;
    RecordingOwner m_owner;
};

TEST_F(ParallelSendTest, SmallFilesShareFourConnectionsEachLoggedInOnceAndAllAreRecorded)
{
    // Each store waits a moment before it begins: the other connections'
    // stores come meanwhile, if they send at all.
    FtpServer server({.storeDelayMs = 50});
    PutSmallFiles(40);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Login(task, server);
    Run(task);

    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_TRUE(m_owner.Messages().empty());
    EXPECT_EQ(server.Logins(), 4);
    EXPECT_EQ(server.Connections(), 4);
    EXPECT_GE(server.MostStoresAtOnce(), 2);
    for (const auto& [name, content] : m_contents)
        EXPECT_TRUE(ReadFile(server.Root() + "/" + name) == content) << name;
    std::vector<std::string> all;
    for (const auto& [name, content] : m_contents)
        all.push_back(name);
    EXPECT_EQ(Recorded(), all);

    // Each file is reported sent once; the run's figure never goes back,
    // never passes the total, and reads complete at the end; a file shows
    // complete once, when the server has it.
    std::multiset<std::string> sent;
    for (const std::string& file : m_owner.Files())
        if (file.rfind("sent ", 0) == 0)
            sent.insert(file.substr(5));
    EXPECT_EQ(sent.size(), 40u);
    EXPECT_EQ(std::set<std::string>(sent.begin(), sent.end()).size(), 40u);
    const std::vector<RecordingOwner::Progress> reports = m_owner.ProgressReports();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().runDone, reports.back().runTotal);
    std::size_t whole = 0;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        whole += reports[i].fileDone == reports[i].fileSize;
        EXPECT_LE(reports[i].runDone, reports[i].runTotal);
        if (i > 0) {
            EXPECT_GE(reports[i].runDone, reports[i - 1].runDone) << i;
        }
    }
    EXPECT_EQ(whole, 40u);
}

TEST_F(ParallelSendTest, AServerThatTakesOneConnectionGetsEveryFileInListOrder)
{
    FtpServer server({.maxConnections = 1});
    PutSmallFiles(12);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Login(task, server);
    std::mutex mutex;
    int refused = 0;
    UploadLogin login = task.Login();
    login.conversation = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        refused += line.rfind("< 421 ", 0) == 0;
    };
    task.SetLogin(login);
    std::vector<std::string> expected;
    for (const FileEntry& entry : tracker.ToSend()) {
        expected.push_back("STOR ." + entry.m_strName + ".tolvark-*");
        expected.push_back("RNTO " + entry.m_strName);
    }
    Run(task);

    EXPECT_EQ(m_owner.Status().back(), "Done");
    // The refused logins are not the user's concern.
    EXPECT_TRUE(m_owner.Messages().empty());
    EXPECT_EQ(server.Logins(), 1);
    EXPECT_EQ(refused, 3); // the other connections were tried
    EXPECT_EQ(Stores(server), expected);
    EXPECT_EQ(Recorded().size(), 12u);
    ExpectRecordedFilesWholeOn(server);
}

// Held back by a slow server, the large file would have the other
// connections idle beside it: they wait, and nothing listed after it
// starts before it is whole, nor does it start before what came before it
// is done.
TEST_F(ParallelSendTest, ALargeFileGoesAloneOnceTheFilesBeforeItAreDone)
{
    FtpServer server({.readLimit = 4 << 20});
    PutSmallFiles(12);
    Put("big.bin", RandomBytes(3 << 19, 99)); // 1.5 MiB
    CChangeTracker tracker(false);
    // In the middle of the list, whatever order the folder lists in.
    tracker.SetFolderWalk(ListedFirst({"f00.htm", "f01.htm", "f02.htm", "f03.htm", "f04.htm", "f05.htm", "big.bin"}));
    CUploadTask task(&m_owner, tracker);
    Login(task, server);
    ASSERT_EQ(tracker.ToSend().at(6).m_strName, "big.bin");
    Run(task);

    EXPECT_EQ(m_owner.Status().back(), "Done");
    const std::vector<std::string> stores = Stores(server);
    const auto bigStore = std::find(stores.begin(), stores.end(), "STOR .big.bin.tolvark-*");
    const auto bigDone = std::find(stores.begin(), stores.end(), "RNTO big.bin");
    ASSERT_NE(bigStore, stores.end());
    ASSERT_NE(bigDone, stores.end());
    EXPECT_EQ(bigDone - bigStore, 1) << "another file went while the large one was sent";
    // Six files before it, each stored and renamed.
    EXPECT_EQ(bigStore - stores.begin(), 12);
    EXPECT_EQ(Recorded().size(), 13u);
    ExpectRecordedFilesWholeOn(server);
}

// A file whose connection drops goes again on a fresh login after a wait,
// in which the other connections go on; it lands the third time.
TEST_F(ParallelSendTest, AFileWhoseConnectionDropsGoesAgainWhileTheOthersGoOn)
{
    using namespace std::chrono_literals;
    FtpServer server({.file = "f20.htm", .dropAfterBytes = 1000, .dropTimes = 2});
    PutSmallFiles(40);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    task.SetRetryWaits({300ms, 300ms, 300ms});
    Login(task, server);
    Run(task);

    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_TRUE(m_owner.Messages().empty()) << ::testing::PrintToString(m_owner.Messages());
    EXPECT_EQ(Recorded().size(), 40u);
    ExpectRecordedFilesWholeOn(server);
    std::vector<std::size_t> tries;
    const std::vector<std::string> stores = Stores(server);
    for (std::size_t at = 0; at < stores.size(); ++at)
        if (stores[at] == "STOR .f20.htm.tolvark-*")
            tries.push_back(at);
    ASSERT_EQ(tries.size(), 3u);
    EXPECT_GT(tries[1] - tries[0], 1u) << "the others waited for the dropped file";
    // A connection that dropped logs in afresh before its next file; the
    // file itself may go again over another connection, still sound, so a
    // drop late in the run may cost no login at all.
    EXPECT_GE(server.Logins(), 4 + 1);
    EXPECT_LE(server.Logins(), 4 + 2);
}

// A server that greets the extra connections and never answers them
// (pyftpdlib under load): they are given up after 10 s, and the first
// connection sends every file.
TEST_F(ParallelSendTest, ExtraConnectionsThatNeverAnswerAreGivenUpWithoutFailingTheRun)
{
    FtpServer server({.deafAfterConnections = 1});
    PutSmallFiles(12);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Login(task, server);
    const auto start = std::chrono::steady_clock::now();
    Run(task);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_TRUE(m_owner.Messages().empty()) << ::testing::PrintToString(m_owner.Messages());
    EXPECT_EQ(Recorded().size(), 12u);
    ExpectRecordedFilesWholeOn(server);
    EXPECT_GE(seconds, 9.5);
    EXPECT_LT(seconds, 13.0);
}

TEST_F(ParallelSendTest, CancelStopsEveryConnectionAndOnlyWholeFilesAreRecorded)
{
    // About a second a file: each connection has one on its way.
    FtpServer server({.readLimit = 3000});
    PutSmallFiles(16);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Login(task, server);
    std::atomic<int> sent{0};
    m_owner.onStatus = [&](const std::string& text) {
        if (text.size() > 5 && text.compare(text.size() - 5, 5, " sent") == 0 && ++sent == 2)
            task.Stop(false);
    };
    Run(task);

    EXPECT_EQ(m_owner.Status().back(), "Operation cancelled");
    EXPECT_TRUE(m_owner.Messages().empty());
    EXPECT_GE(Recorded().size(), 2u);
    EXPECT_LT(Recorded().size(), 16u);
    ExpectRecordedFilesWholeOn(server);
}

} // namespace

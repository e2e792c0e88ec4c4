// The upload run on a link as slow as a home user's uplink. Each test runs
// in a network namespace of its own whose loopback tests/support/shaped-link
// has shaped (ctest starts them so); run any other way, they skip.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/upload/RecordingOwner.h"
#include "upload/UploadTask.h"

namespace {

using Clock = std::chrono::steady_clock;
using Progress = RecordingOwner::Progress;

// At 1 Mbit/s about 12 s: long enough for the kernel's buffers to fill and
// for timeouts that count while they drain to show.
constexpr std::size_t kSlowFileSize = 1536 * 1024;

// How far the run's progress may run ahead of the bytes on the server's
// disk. Between the two lie only the server's side of the connection: its
// socket's receive queue, which pyftpdlib empties as it is woken (on this
// link below 16 KiB), and the 8 KiB buffer of its file. 64 KiB bounds both
// with room, and is less than what the sending side holds: curl's upload
// buffer alone is 64 KiB, the socket's send queue here about 350 KiB.
constexpr std::int64_t kProgressAheadBound = 64 * 1024;

// The old copy of the page that the run replaces.
constexpr const char* kOldCopy = "<html>the copy that the server holds</html>";

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Bytes in the server's folder, whatever names they are stored under.
std::int64_t BytesIn(const std::string& folder)
{
    std::int64_t total = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        std::error_code gone; // a name renamed away meanwhile
        const auto size = entry.is_regular_file(gone) ? entry.file_size(gone) : 0;
        if (!gone)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

class ShapedUploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("SHAPED_LINK_RATE"))
            GTEST_SKIP() << "needs a shaped link: run through tests/support/shaped-link";
        UseFreshStateFolder();
        m_site = MakeTempFolder();
    }

    void Put(const std::string& name, const std::string& content)
    {
        WriteFile(m_site + "/" + name, content);
        SetFileTime(m_site + "/" + name, 1700000000);
    }

    void Start(CUploadTask& task, const FtpServer& server)
    {
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        task.Tracker().SetFolderAndRescan(m_site);
        ASSERT_TRUE(task.Start());
    }

    // Cancels as the user's Cancel button does, from another thread than
    // the worker, and returns how long the run took to finish after it.
    double CancelAndTimeTheEnd(CUploadTask& task)
    {
        EXPECT_EQ(m_owner.Finished(), 0) << "the run ended before the cancel";
        const Clock::time_point cancelled = Clock::now();
        task.Stop(false);
        EXPECT_TRUE(m_owner.WaitFinished());
        const double seconds = SecondsSince(cancelled);
        task.WaitUntilIdle();
        return seconds;
    }

    void ExpectCancelledWithTheOldCopyKept(CUploadTask& task, const FtpServer& server)
    {
        const std::vector<std::string> status = m_owner.Status();
        ASSERT_FALSE(status.empty());
        EXPECT_EQ(status.back(), "Operation cancelled");
        EXPECT_EQ(m_owner.Messages(), std::vector<std::string>{});
        EXPECT_TRUE(task.Tracker().UpToDate().empty());
        EXPECT_TRUE(CChangeTracker().UpToDate().empty());
        const std::string onServer = ReadFile(server.Root() + "/site.htm");
        EXPECT_TRUE(onServer == kOldCopy) << "site.htm on the server is " << onServer.size() << " bytes, not the old copy";
    }

    std::string m_site;
    RecordingOwner m_owner;
};

TEST_F(ShapedUploadTest, ASlowTransferThatKeepsMovingIsSentWholeAndRecorded)
{
    FtpServer server;
    const std::string content = RandomBytes(kSlowFileSize, 11);
    Put("big.bin", content);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    const Clock::time_point start = Clock::now();
    Start(task, server);
    ASSERT_TRUE(m_owner.WaitFinished());
    task.WaitUntilIdle();
    const double seconds = SecondsSince(start);

    // Else the link was not slow and the test proves nothing.
    EXPECT_GT(seconds, 8.0) << "the link is not shaped to about 1 Mbit/s";
    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_EQ(m_owner.Messages(), std::vector<std::string>{});
    EXPECT_TRUE(ReadFile(server.Root() + "/big.bin") == content) << "the server's copy differs";
    EXPECT_EQ(tracker.UpToDate().size(), 1u);
    EXPECT_EQ(CChangeTracker().UpToDate().size(), 1u);
}

TEST_F(ShapedUploadTest, ProgressFollowsTheBytesTheServerHasTaken)
{
    FtpServer server;
    const std::string content = RandomBytes(kSlowFileSize, 12);
    const auto size = static_cast<std::int64_t>(content.size());
    Put("big.bin", content);
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    m_owner.keepProgress = false;

    // Each report is held against the server's disk at the moment it is made.
    std::int64_t furthestAhead = 0;
    Progress furthestReport{};
    std::int64_t onServerThen = 0;
    int reportsMidway = 0;
    bool reportedEarly = false, reportedLate = false;
    m_owner.onProgress = [&](const Progress& p) {
        const std::int64_t onServer = BytesIn(server.Root());
        if (onServer < size)
            ++reportsMidway;
        reportedEarly = reportedEarly || onServer < size / 4;
        reportedLate = reportedLate || (onServer > size * 3 / 4 && onServer < size);
        if (p.runDone - onServer > furthestAhead) {
            furthestAhead = p.runDone - onServer;
            furthestReport = p;
            onServerThen = onServer;
        }
    };
    // Shown as sent only once the server's copy under its own name is whole.
    bool wholeWhenShownSent = false;
    m_owner.onStatus = [&](const std::string& text) {
        if (text == "big.bin sent")
            wholeWhenShownSent = ReadFile(server.Root() + "/big.bin") == content;
    };
    Start(task, server);
    ASSERT_TRUE(m_owner.WaitFinished());
    task.WaitUntilIdle();

    EXPECT_EQ(m_owner.Status().back(), "Done");
    // Reports all through the send, each time the server has taken more,
    // or the bound below was never tested.
    EXPECT_GT(reportsMidway, 50);
    EXPECT_TRUE(reportedEarly);
    EXPECT_TRUE(reportedLate);
    EXPECT_LE(furthestAhead, kProgressAheadBound)
        << "a report of " << furthestReport.runDone << " of " << furthestReport.runTotal
        << " bytes came when the server had " << onServerThen;
    EXPECT_TRUE(wholeWhenShownSent);
}

TEST_F(ShapedUploadTest, CancelMidwayEndsTheRunWithinASecondAndKeepsTheServersCopy)
{
    FtpServer server;
    WriteFile(server.Root() + "/site.htm", kOldCopy);
    Put("site.htm", RandomBytes(kSlowFileSize, 13));
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    std::atomic<std::int64_t> runDone{0};
    m_owner.onProgress = [&](const Progress& p) { runDone = p.runDone; };
    Start(task, server);
    // A third of the file: the kernel's send queue is full by then.
    const Clock::time_point start = Clock::now();
    while (runDone < static_cast<std::int64_t>(kSlowFileSize / 3) && SecondsSince(start) < 30)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_LT(BytesIn(server.Root()), static_cast<std::int64_t>(kSlowFileSize)) << "not midway";

    EXPECT_LT(CancelAndTimeTheEnd(task), 1.0);
    ExpectCancelledWithTheOldCopyKept(task, server);
}

TEST_F(ShapedUploadTest, CancelWhileTheServerStopsReadingEndsTheRunWithinASecond)
{
    // The test server's faults meet the file under its own name and its
    // temporary ones alike.
    FtpServer server({.file = "site.htm", .stallData = true});
    WriteFile(server.Root() + "/site.htm", kOldCopy);
    Put("site.htm", RandomBytes(kSlowFileSize, 14));
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    std::mutex mutex;
    Clock::time_point lastReport = Clock::now();
    m_owner.keepProgress = false;
    m_owner.onProgress = [&](const Progress&) {
        std::lock_guard lock(mutex);
        lastReport = Clock::now();
    };
    Start(task, server);
    // Stalled once the buffers between run and server are full and the
    // reports stop; the server's disk has nothing of the new file.
    const Clock::time_point start = Clock::now();
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (SecondsSince(lastReport) > 2.0)
                break;
        }
        ASSERT_LT(SecondsSince(start), 25.0) << "the transfer never stalled";
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_LE(BytesIn(server.Root()), static_cast<std::int64_t>(std::string(kOldCopy).size()))
        << "the server read the data connection";

    EXPECT_LT(CancelAndTimeTheEnd(task), 1.0);
    ExpectCancelledWithTheOldCopyKept(task, server);
}

} // namespace

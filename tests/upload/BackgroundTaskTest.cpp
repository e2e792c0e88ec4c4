/*
 * These tests start, stop and reuse CBackgroundTask through LoopTask, whose Run spins until a
 * cancel is requested. They check that a second Start while a worker exists is refused, that a
 * waiting Stop returns only once the run has ended, and that the cancel flag reads clear between
 * runs. The last test destroys a CUploadTask while it is sending and reloads the saved record to
 * compare it with the files reported sent.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/upload/RecordingOwner.h"
#include "upload/BackgroundTask.h"
#include "upload/UploadTask.h"

namespace {

using namespace std::chrono;

// Work that runs until asked to stop, counting its runs.
class LoopTask : public CBackgroundTask {
public:
    // Stopping with a wait here means the worker has left Run before runs and started are
    // destroyed.
    ~LoopTask() override { Stop(true); }
    std::uint32_t Run() override
    {
        // Counted before started is set, so once WaitFor(started) returns, runs already includes
        // this run.
        ++runs;
        started = true;
        // Run has no other way out, so every started LoopTask needs a Stop.
        while (!CancelRequested())
            std::this_thread::sleep_for(milliseconds(1));
        return 0;
    }
    std::atomic<int> runs{0};
    std::atomic<bool> started{false};
};

// Polls every millisecond with no time limit, so a worker that never sets the flag hangs the test.
void WaitFor(const std::atomic<bool>& flag)
{
    while (!flag)
        std::this_thread::sleep_for(milliseconds(1));
}

TEST(BackgroundTaskTest, StartWhileBusyMakesNoSecondWorker)
{
    LoopTask task;
    EXPECT_TRUE(task.Start());
    // Before the worker's first step as well as after it.
    EXPECT_FALSE(task.Start());
    WaitFor(task.started);
    EXPECT_FALSE(task.Start());
    // The refused Start calls leave the cancel flag untouched.
    EXPECT_EQ(task.CancelRequested(), 0);
    task.Stop(true);
    EXPECT_EQ(task.runs, 1);
}

TEST(BackgroundTaskTest, WaitingStopReturnsOnlyAfterRunAndAfterOneSleep)
{
    LoopTask task;
    ASSERT_TRUE(task.Start());
    WaitFor(task.started);
    const auto start = steady_clock::now();
    task.Stop(true);
    // A waiting Stop must take at least 50 ms once the worker has begun.
    EXPECT_GE(steady_clock::now() - start, milliseconds(50));
    EXPECT_EQ(task.IsRunning(), 0);
    EXPECT_FALSE(task.IsBusy());
    EXPECT_EQ(task.CancelRequested(), 0);
}

TEST(BackgroundTaskTest, StopOnAnIdleTaskChangesNothing)
{
    LoopTask task;
    task.Stop(false);
    EXPECT_EQ(task.CancelRequested(), 0);
    // A run after it starts with the flag clear, and after one more stop
    // the next run does too.
    ASSERT_TRUE(task.Start());
    WaitFor(task.started);
    EXPECT_EQ(task.CancelRequested(), 0);
    task.Stop(true);
    // Cleared so that the next WaitFor waits for the new run instead of seeing the old flag.
    task.started = false;
    ASSERT_TRUE(task.Start());
    WaitFor(task.started);
    EXPECT_EQ(task.CancelRequested(), 0);
    task.Stop(true);
    EXPECT_EQ(task.runs, 2);
}

TEST(BackgroundTaskTest, DestroyingARunningUploadStopsItAndThenWritesTheState)
{
    UseFreshStateFolder();
    const std::string site = MakeTempFolder();
    for (int i = 0; i < 20; ++i)
        WriteFile(site + "/f" + std::to_string(i) + ".bin", std::string(2000, 'x'));
    FtpServer server;
    RecordingOwner owner;
    std::atomic<bool> secondSent{false};
    // Only onStatus touches this, and only on the worker; secondSent is atomic because the test
    // thread reads it.
    int sent = 0; // counted on the worker
    owner.onStatus = [&](const std::string& text) {
        if (text.find(" sent") != std::string::npos && ++sent == 2)
            secondSent = true;
    };
    std::size_t recorded = 0;
    {
        // Declared before the task, so the task is destroyed first while the tracker still exists.
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        tracker.SetFolderAndRescan(site);
        ASSERT_TRUE(task.Start());
        WaitFor(secondSent);
        // The task goes while its worker runs.
    }
    EXPECT_EQ(owner.Finished(), 1);
    EXPECT_EQ(owner.Status().back(), "Operation cancelled");
    for (const std::string& text : owner.Status())
        recorded += text.find(" sent") != std::string::npos;
    CChangeTracker reloaded;
    EXPECT_GE(recorded, 2u);
    // Each " sent" status must match one up-to-date entry in the saved record: for example, 5
    // reported leaves 5 up to date and 15 still to send.
    EXPECT_EQ(reloaded.UpToDate().size(), recorded);
    EXPECT_EQ(reloaded.ToSend().size(), 20 - recorded);
}

} // namespace

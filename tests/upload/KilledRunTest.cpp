#include <gtest/gtest.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "tests/files/ChildProcess.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/upload/RecordingOwner.h"
#include "upload/UploadTask.h"

namespace {

// A run of 2,000 small files killed (SIGKILL) at random moments, again and
// again, on the same site: whatever the moment, the record that the next
// start finds, the journal folded in, lists only files that are whole on
// the server. The last round runs to its end.
TEST(KilledRunTest, TheRecordListsOnlyWholeFilesWheneverTheRunIsKilled)
{
    UseFreshStateFolder();
    const std::string site = MakeTempFolder();
    std::mt19937 random(2026);
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "page" + std::to_string(i) + ".htm";
        WriteFile(site + "/" + name, RandomBytes(1024 + random() % (15 * 1024), static_cast<unsigned>(i)));
        SetFileTime(site + "/" + name, 1700000000);
    }
    FtpServer server;
    std::size_t lastRecorded = 0;
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const bool killed = round < 5;
        const pid_t run = StartChild([&] {
            RecordingOwner owner;
            owner.keepProgress = false;
            CChangeTracker tracker(false);
            CUploadTask task(&owner, tracker);
            task.SetLogin({server.HostField(), server.User(), server.Password()});
            tracker.SetFolderAndRescan(site);
            task.Start();
            owner.WaitFinished();
            task.WaitUntilIdle();
            return 0;
        });
        if (killed) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100 + random() % 1500));
            ::kill(run, SIGKILL);
        }
        WaitForChild(run);

        CChangeTracker next;
        ASSERT_EQ(next.Folder(), site);
        for (const FileEntry& entry : next.UpToDate())
            ASSERT_TRUE(ReadFile(server.Root() + "/" + entry.m_strName) == ReadFile(site + "/" + entry.m_strName))
                << entry.m_strName;
        EXPECT_GE(next.UpToDate().size(), lastRecorded);
        lastRecorded = next.UpToDate().size();
        next.LeaveStateFileAsItIs();
        EXPECT_FALSE(std::filesystem::exists(GetStateFilePath() + ".journal"));
    }
    EXPECT_EQ(lastRecorded, 2000u);
}

} // namespace

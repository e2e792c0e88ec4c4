#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"

namespace {

// Whole seconds cannot tell a file recorded in the second it was written
// from one rewritten with the same size a moment later: such records keep
// the nanoseconds of the last write, through the journal of a killed run
// and through the state file, and the scan compares them.
class RacyRecordTest : public ::testing::Test {
protected:
    static constexpr std::int64_t kNow = 1'800'000'000;

    void SetUp() override
    {
        UseFreshStateFolder();
        m_folder = MakeTempFolder();
        Write("page.htm", "first", kNow, 100);
        // Written in the second before: a file's time may lag the clock.
        Write("late.htm", "later", kNow - 1, 500);
        Write("old.htm", "older", kNow - 60, 0);
    }

    void Write(const std::string& name, const std::string& bytes, std::int64_t seconds, long ns)
    {
        WriteFile(m_folder + "/" + name, bytes);
        SetFileTime(m_folder + "/" + name, seconds, ns);
    }

    std::unique_ptr<CChangeTracker> Tracker()
    {
        auto tracker = std::make_unique<CChangeTracker>(false);
        tracker->SetClock([this] { return m_now; });
        return tracker;
    }

    static std::string TimesPath() { return GetStateFilePath() + ".times"; }

    std::string m_folder;
    std::int64_t m_now = kNow;
};

TEST_F(RacyRecordTest, ARewriteInTheSecondOfItsRecordIsSentAgain)
{
    enum class Recorded { sentThisRun, sentByAKilledRun, sentAndSaved, markedUpToDate };
    for (const Recorded how :
         {Recorded::sentThisRun, Recorded::sentByAKilledRun, Recorded::sentAndSaved, Recorded::markedUpToDate}) {
        SCOPED_TRACE(static_cast<int>(how));
        SetUp();
        auto tracker = Tracker();
        if (how == Recorded::markedUpToDate) {
            tracker->SetFolderAndMarkUpToDate(m_folder);
        } else {
            tracker->SetFolderAndRescan(m_folder);
            ASSERT_EQ(tracker->ToSend().size(), 3u);
            for (std::size_t i = 0; i < tracker->ToSend().size(); ++i)
                tracker->AcceptEntry(i);
        }
        if (how == Recorded::sentByAKilledRun) {
            tracker->LeaveStateFileAsItIs();
            tracker = Tracker();
            tracker->Rescan();
        } else if (how != Recorded::sentThisRun) {
            tracker.reset();
            tracker = Tracker();
            tracker->Rescan();
        } else {
            tracker->Rescan();
        }
        // Unchanged, it stays up to date.
        EXPECT_TRUE(tracker->ToSend().empty());

        Write("page.htm", "again", kNow, 900);
        Write("late.htm", "again", kNow - 1, 800);
        tracker->Rescan();
        std::vector<std::string> names;
        for (const FileEntry& entry : tracker->ToSend())
            names.push_back(entry.m_strName);
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"late.htm", "page.htm"}));
    }
}

// Once its second and the next are over, a record seen unchanged needs
// no nanoseconds: a later rewrite shows in the seconds. Until then it
// keeps them.
TEST_F(RacyRecordTest, ARecordSeenUnchangedOnceItsSecondIsOverKeepsNoNanoseconds)
{
    auto tracker = Tracker();
    tracker->SetFolderAndMarkUpToDate(m_folder);
    ASSERT_TRUE(std::filesystem::exists(TimesPath()));
    const std::string times = ReadFile(TimesPath());
    EXPECT_NE(times.find("page.htm"), std::string::npos);
    EXPECT_EQ(times.find("old.htm"), std::string::npos);

    m_now = kNow + 1;
    tracker->Rescan();
    ASSERT_TRUE(tracker->SaveState());
    EXPECT_TRUE(std::filesystem::exists(TimesPath()));

    m_now = kNow + 2;
    tracker->Rescan();
    EXPECT_TRUE(tracker->ToSend().empty());
    ASSERT_TRUE(tracker->SaveState());
    EXPECT_FALSE(std::filesystem::exists(TimesPath()));
}

// The nanoseconds are an addition: without their file, or with it
// damaged, the record stands as the state file has it.
TEST_F(RacyRecordTest, AMissingOrDamagedTimesFileLeavesTheRecordWhole)
{
    {
        auto tracker = Tracker();
        tracker->SetFolderAndMarkUpToDate(m_folder);
    }
    const FileEntryArray recorded = Tracker()->UpToDate();
    ASSERT_EQ(recorded.size(), 3u);
    const std::string whole = ReadFile(TimesPath());
    for (const std::string& times : {std::string(), whole.substr(0, whole.size() - 3), std::string(whole.size(), 'x')}) {
        WriteFile(TimesPath(), times);
        auto tracker = Tracker();
        EXPECT_EQ(tracker->UpToDate(), recorded);
        tracker->Rescan();
        EXPECT_TRUE(tracker->ToSend().empty());
    }
}

} // namespace

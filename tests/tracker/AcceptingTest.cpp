#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"

namespace {

class AcceptingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshStateFolder();
        m_folder = MakeTempFolder();
    }

    void Put(const std::string& name, const std::string& content, std::int64_t time = 1000)
    {
        WriteFile(m_folder + "/" + name, content);
        SetFileTime(m_folder + "/" + name, time);
    }

    // Removes the state file, so that a later write shows by its return.
    static void RemoveStateFile() { std::filesystem::remove(GetStateFilePath()); }
    static bool StateFileWritten() { return std::filesystem::exists(GetStateFilePath()); }

    std::string m_folder;
};

// Recording a file costs the same however large the record: the journal
// beside the state file takes it, and a process killed at any moment
// leaves it for the next start to fold in.
TEST_F(AcceptingTest, AcceptReplacesInPlaceOrAppendsAndJournalsEachFile)
{
    Put("a.htm", "12", 20);
    Put("b.htm", "1");
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"z.htm", 1, 1}, {"a.htm", 1, 10}, {"y.htm", 1, 1}});
    ASSERT_TRUE(tracker.SaveState());
    const std::string saved = ReadFile(GetStateFilePath());
    tracker.Rescan();
    ASSERT_EQ(tracker.ToSend().size(), 2u);
    const std::size_t a = tracker.ToSend()[0].m_strName == "a.htm" ? 0 : 1;
    const FileEntryArray sendList = tracker.ToSend();

    tracker.AcceptEntry(a);
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"z.htm", 1, 1}, {"a.htm", 2, 20}, {"y.htm", 1, 1}}));
    tracker.AcceptEntry(1 - a);
    tracker.AcceptEntry(1 - a);
    EXPECT_EQ(tracker.UpToDate(),
              (FileEntryArray{{"z.htm", 1, 1}, {"a.htm", 2, 20}, {"y.htm", 1, 1}, {"b.htm", 1, 1000}}));
    EXPECT_TRUE(tracker.HasJournal());
    EXPECT_EQ(ReadFile(GetStateFilePath()), saved);
    EXPECT_TRUE(tracker.SaveFailure().empty());
    // The lists of the last scan stay as they were.
    EXPECT_EQ(tracker.ToSend(), sendList);

    {
        CChangeTracker reloaded;
        EXPECT_EQ(reloaded.UpToDate(), tracker.UpToDate());
    }
    EXPECT_NE(ReadFile(GetStateFilePath()), saved);
    EXPECT_FALSE(std::filesystem::exists(GetStateFilePath() + ".journal"));
    tracker.Rescan();
    EXPECT_TRUE(tracker.ToSend().empty());
}

TEST_F(AcceptingTest, AcceptAfterForgettingFindsTheRightEntry)
{
    Put("c.htm", "123");
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"a.htm", 1, 1}, {"b.htm", 1, 1}, {"c.htm", 1, 1}});
    tracker.Rescan();
    tracker.PruneDeleted();  // a.htm and b.htm
    tracker.AcceptEntry(0);  // c.htm, now at index 0
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"c.htm", 3, 1000}}));
    tracker.PruneDeleted();  // they are no longer there: nothing happens
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"c.htm", 3, 1000}}));
}

TEST_F(AcceptingTest, PruneForgetsEveryVanishedFileAndWritesNothing)
{
    Put("keep.htm", "1");
    Put("a", "abc");
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"a", 1, 1}, {"keep.htm", 1, 1000}, {"a", 2, 2}, {"b", 1, 1}, {"a", 3, 3}});
    tracker.Rescan();
    // The first "a" is the one the scan met; the two after it, and b, are
    // listed as vanished.
    ASSERT_EQ(tracker.ToDelete(), (FileEntryArray{{"a", 2, 2}, {"b", 1, 1}, {"a", 3, 3}}));
    RemoveStateFile();

    tracker.PruneDeleted();
    // A name listed twice forgets its first two records, so the last "a"
    // survives.
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"keep.htm", 1, 1000}, {"a", 3, 3}}));
    EXPECT_FALSE(StateFileWritten());
}

TEST_F(AcceptingTest, MarkAllUpToDateDescribesTheFolderInOneWrite)
{
    Put("same.htm", "1", 1000);
    Put("changed.htm", "22", 1000);
    Put("new.htm", "333", 1000);
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"gone.htm", 1, 1}, {"changed.htm", 1, 1}, {"same.htm", 1, 1000}});

    tracker.MarkAllUpToDate();
    EXPECT_EQ(tracker.UpToDate(),
              (FileEntryArray{{"changed.htm", 2, 1000}, {"same.htm", 1, 1000}, {"new.htm", 3, 1000}}));
    // The lists still show what the scan found.
    EXPECT_EQ(tracker.ToSend().size(), 2u);
    EXPECT_EQ(tracker.ToDelete(), (FileEntryArray{{"gone.htm", 1, 1}}));
    CChangeTracker reloaded;
    EXPECT_EQ(reloaded.UpToDate(), tracker.UpToDate());
    EXPECT_TRUE(reloaded.ToSend().empty());
    EXPECT_TRUE(reloaded.ToDelete().empty());
}

TEST_F(AcceptingTest, MarkAllUpToDateWithNothingToSendWritesNothing)
{
    Put("same.htm", "1", 1000);
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"same.htm", 1, 1000}, {"gone.htm", 1, 1}});
    RemoveStateFile();
    tracker.MarkAllUpToDate();
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"same.htm", 1, 1000}}));
    EXPECT_FALSE(StateFileWritten());

    // A missing folder is not one whose files all vanished: it keeps
    // the record, still without a write.
    tracker.SetFolderAndMarkUpToDate(m_folder + "/missing");
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"same.htm", 1, 1000}}));
    EXPECT_FALSE(StateFileWritten());
}

TEST_F(AcceptingTest, SetFolderAndMarkUpToDateKeepsMatchingEntriesOfTheOldFolder)
{
    Put("same.htm", "1", 1000);
    Put("other.htm", "22", 1000);
    CChangeTracker tracker;
    tracker.SetFolderAndRescan("/old/folder");
    tracker.SetUpToDate({{"gone.htm", 1, 1}, {"same.htm", 1, 1000}});
    tracker.SetFolderAndMarkUpToDate(m_folder);
    EXPECT_EQ(tracker.Folder(), m_folder);
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"same.htm", 1, 1000}, {"other.htm", 2, 1000}}));
    tracker.SetFolderAndRescan(m_folder);
    EXPECT_TRUE(tracker.ToSend().empty());
    EXPECT_TRUE(tracker.ToDelete().empty());
}

TEST_F(AcceptingTest, MarkAllUpToDateWithAnEmptyFolderTextChangesNothing)
{
    CChangeTracker tracker;
    tracker.SetUpToDate({{"a", 1, 1}});
    tracker.MarkAllUpToDate();
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"a", 1, 1}}));
    EXPECT_FALSE(std::filesystem::exists(GetStateFilePath()));
}

} // namespace

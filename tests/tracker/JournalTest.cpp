#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"

namespace {

class JournalTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshStateFolder();
        m_folder = MakeTempFolder();
        for (const char* name : {"a.htm", "b.htm", "c.htm"}) {
            WriteFile(m_folder + "/" + name, name);
            SetFileTime(m_folder + "/" + name, 1000);
        }
    }

    static std::string JournalPath() { return GetStateFilePath() + ".journal"; }

    // A run that records every file and is killed before it can fold the
    // journal: the tracker is left, never destroyed.
    void RecordAllAndDie()
    {
        auto* tracker = new CChangeTracker(false);
        tracker->SetFolderAndRescan(m_folder);
        for (std::size_t i = 0; i < tracker->ToSend().size(); ++i)
            tracker->AcceptEntry(i);
        ASSERT_TRUE(tracker->HasJournal());
        tracker->LeaveStateFileAsItIs(); // as a killed process would not
        m_order = tracker->UpToDate();
        delete tracker;
    }

    std::string m_folder;
    FileEntryArray m_order; // the record as the run had it
};

TEST_F(JournalTest, TheNextStartFoldsWhatAKilledFirstRunRecorded)
{
    RecordAllAndDie();
    ASSERT_FALSE(std::filesystem::exists(GetStateFilePath()));
    CChangeTracker next;
    EXPECT_EQ(next.Folder(), m_folder);
    EXPECT_EQ(next.UpToDate(), m_order);
    EXPECT_TRUE(std::filesystem::exists(GetStateFilePath()));
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// A process killed as it wrote leaves an entry cut short; a damaged entry
// and all that follow it count for nothing, what comes before counts.
std::string Flipped(std::string bytes, std::size_t at)
{
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    return bytes;
}

TEST_F(JournalTest, AnEntryCutShortOrDamagedEndsWhatCounts)
{
    RecordAllAndDie();
    const std::string whole = ReadFile(JournalPath());
    // Each entry: length, payload of name, size and time, checksum.
    const std::size_t entry = 4 + (4 + 5 + 4 + 4) + 4;
    const std::size_t start = whole.size() - 3 * entry;
    const struct {
        const char* what;
        std::string journal;
        std::size_t entries;
    } cases[] = {
        {"whole", whole, 3},
        {"the last cut short", whole.substr(0, whole.size() - 3), 2},
        {"cut inside the second's length", whole.substr(0, start + entry + 2), 1},
        {"the second's name length changed",
         whole.substr(0, start + entry + 6) + "X" + whole.substr(start + entry + 7), 1},
        // Only the checksum tells these from an entry as written.
        {"a byte of the second's name changed", Flipped(whole, start + entry + 9), 1},
        {"a byte of the second's size changed", Flipped(whole, start + entry + 13), 1},
        {"a byte of the second's time changed", Flipped(whole, start + entry + 17), 1},
        {"a byte of the second's checksum changed", Flipped(whole, start + entry + 21), 1},
        {"the second's length past any record", whole.substr(0, start + entry) + std::string("\xF0\xFF\xFF\xFF") +
                                                    whole.substr(start + entry + 4), 1},
        {"the start cut short", whole.substr(0, start - 2), 0},
        {"not a journal", "something else entirely", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(GetStateFilePath());
        WriteFile(JournalPath(), c.journal);
        CChangeTracker next;
        EXPECT_EQ(next.UpToDate(), FileEntryArray(m_order.begin(), m_order.begin() + static_cast<long>(c.entries)));
        EXPECT_FALSE(std::filesystem::exists(JournalPath()));
        next.LeaveStateFileAsItIs();
    }
}

// A journal that damage made huge, here a hole of 64 GiB after its
// entries, is read a piece at a time: its entries count, in well under a
// second, and nothing the size of the file is ever held.
TEST_F(JournalTest, AJournalMadeHugeIsReadInPieces)
{
    RecordAllAndDie();
    ASSERT_EQ(::truncate(JournalPath().c_str(), off_t{64} << 30), 0);
    const auto start = std::chrono::steady_clock::now();
    CChangeTracker next;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_EQ(next.UpToDate(), m_order);
    next.LeaveStateFileAsItIs();
}

TEST_F(JournalTest, AJournalOfAnotherFolderIsNotApplied)
{
    RecordAllAndDie();
    const std::string journal = ReadFile(JournalPath());
    {
        CChangeTracker other;
        other.SetFolderAndMarkUpToDate(MakeTempFolder());
    }
    WriteFile(JournalPath(), journal);
    CChangeTracker next;
    EXPECT_NE(next.Folder(), m_folder);
    EXPECT_TRUE(next.UpToDate().empty());
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
}

// Journals as CJournal has written them all along, the fuzz target's
// seeds: each reads whole, and written again is the same bytes.
TEST_F(JournalTest, JournalsWrittenBeforeReadAndWriteAgainByteForByte)
{
    const struct {
        const char* seed;
        const char* folder;
        const char* firstName;
    } cases[] = {
        {"whole.bin", "/home/ada/site", "index.htm"},
        {"appended.bin", "/srv/www", "a.htm"},
        {"wide-names.bin", "/home/zo\xC3\xAB/Seiten", "\xC3\xBC" "ber/stra\xC3\x9F" "e.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seed);
        const CJournal seed(std::string(TOLVARK_SOURCE_DIR) + "/tests/fuzz/journal-seeds/" + c.seed);
        const std::optional<CJournal::Contents> contents = seed.Read();
        ASSERT_TRUE(contents.has_value());
        EXPECT_EQ(contents->folder, c.folder);
        ASSERT_GE(contents->entries.size(), 2u);
        EXPECT_EQ(contents->entries.front().file.m_strName, c.firstName);
        CJournal again(MakeTempFolder() + "/journal");
        again.WriteWhole(contents->folder, contents->entries);
        EXPECT_EQ(ReadFile(again.Path()), ReadFile(seed.Path()));
    }
}

// A state file the user made read-only is left alone, journal and all.
TEST_F(JournalTest, AReadOnlyStateFileGetsNoJournalEither)
{
    {
        CChangeTracker first;
        first.SetFolderAndRescan(m_folder);
    }
    std::filesystem::permissions(GetStateFilePath(), std::filesystem::perms::owner_read);
    CChangeTracker tracker(false);
    tracker.SetFolderAndRescan(m_folder);
    tracker.AcceptEntry(0);
    EXPECT_FALSE(tracker.HasJournal());
    EXPECT_FALSE(std::filesystem::exists(JournalPath()));
    EXPECT_EQ(tracker.SaveFailure(), "The record of sent files could not be saved in " + GetStateFilePath() +
                                         ": the file is read-only");
    std::filesystem::permissions(GetStateFilePath(), std::filesystem::perms::owner_all);
}

} // namespace

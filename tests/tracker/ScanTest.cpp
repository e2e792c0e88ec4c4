/*
 * Tests of CChangeTracker's scan of a page folder, plus the helpers ToEntryTime and
 * GetFolderSeparator. The fixture gives each test a fresh state folder and an empty temporary page
 * folder. Put writes files there with a fixed last-write time. Most tests choose a folder, set a
 * record with SetUpToDate, call Rescan, and check ToSend, ToDelete, UpToDate and the problem
 * texts. A record has to be set after SetFolderAndRescan, because a change of folder text drops
 * it.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "tests/support/EntryNames.h"
#include "tests/files/BoundByModes.h"
#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"
#include "tracker/EntryTime.h"
#include "tracker/FolderSeparator.h"

namespace {

class ScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh state folder means a tracker in this test loads only a state file this test
        // wrote.
        UseFreshStateFolder();
        m_folder = MakeTempFolder();
    }

    // A file with the given content and last-write time.
    void Put(const std::string& name, const std::string& content, std::int64_t time = 1000000000)
    {
        WriteFile(m_folder + "/" + name, content);
        // The time is set after the write, since writing the file would itself move its last-write
        // time.
        SetFileTime(m_folder + "/" + name, time);
    }

    std::string m_folder;
};

// Seconds that fit in 32 signed bits are kept. Seconds above that range, and those below it down
// to -2208988800, become -1. Anything earlier becomes 0.
TEST(EntryTimeTest, KeepsRepresentableTimesAndMarksTheRest)
{
    const struct {
        std::int64_t seconds;
        std::int32_t expected;
    } cases[] = {
        {0, 0},
        {863784000, 863784000},
        {2147483647, 2147483647},
        {2147483648, -1},
        {-1, -1},
        {-2147483648LL, -2147483648LL},
        {-2147483649LL, -1},
        {-2208988800LL, -1}, // 1900-01-01: representable as a year, not as a count
        {-2208988801LL, 0},  // 1899-12-31
        {INT64_MIN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ToEntryTime(c.seconds), c.expected) << c.seconds;
}

// A "/" is added only when the text does not already end in one, so empty text also gets one.
TEST(FolderSeparatorTest, AddsOneOnlyWhenMissing)
{
    EXPECT_EQ(GetFolderSeparator("/web"), "/");
    EXPECT_EQ(GetFolderSeparator("/web/"), "");
    EXPECT_EQ(GetFolderSeparator("/"), "");
    EXPECT_EQ(GetFolderSeparator(""), "/");
}

// Entries are compared by exact name, size and time, never by content. content.htm has the same
// size and time as its record, so it stays unchanged. Names are case-sensitive, so index.htm is
// new while Index.htm counts as vanished.
TEST_F(ScanTest, ClassifiesNewChangedUnchangedAndVanishedFiles)
{
    Put("same.htm", "12345", 1000);
    Put("size.htm", "123456", 1000);  // recorded with 5 bytes
    Put("time.htm", "12345", 2000);   // recorded at 1000
    Put("index.htm", "x", 1000);      // recorded as Index.htm
    Put("new.htm", "x", 1000);
    Put("content.htm", "abcde", 1000); // other bytes, same size and time

    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"same.htm", 5, 1000},  {"size.htm", 5, 1000}, {"time.htm", 5, 1000},
                             {"Index.htm", 1, 1000}, {"gone.htm", 9, 1000}, {"content.htm", 5, 1000}});
    tracker.Rescan();

    EXPECT_EQ(SortedNames(tracker.ToSend()),
              (std::vector<std::string>{"index.htm", "new.htm", "size.htm", "time.htm"}));
    EXPECT_EQ(SortedNames(tracker.ToDelete()), (std::vector<std::string>{"Index.htm", "gone.htm"}));
    // The delete list keeps the up-to-date list's order and its entries whole.
    EXPECT_EQ(tracker.ToDelete(), (FileEntryArray{{"Index.htm", 1, 1000}, {"gone.htm", 9, 1000}}));
    for (const FileEntry& e : tracker.ToSend()) {
        if (e.m_strName == "time.htm") {
            // The entry to send carries the scanned time, 2000, not the recorded 1000.
            EXPECT_EQ(e, (FileEntry{"time.htm", 5, 2000}));
        }
    }
}

// Only regular files, or links that resolve to one, are listed, hidden names included. The folder,
// the fifo, the socket, the broken link and the folder link are left out, and sub/deep.htm is not
// reached here without subfolders.
TEST_F(ScanTest, ListsOnlyWhatCanBeSentAsAFile)
{
    Put("page.htm", "x");
    Put(".hidden", "x");
    std::filesystem::create_directory(m_folder + "/sub");
    WriteFile(m_folder + "/sub/deep.htm", "x");
    ASSERT_EQ(::mkfifo((m_folder + "/fifo").c_str(), 0600), 0);
    std::filesystem::create_symlink(m_folder + "/page.htm", m_folder + "/link.htm");
    std::filesystem::create_symlink(m_folder + "/nowhere", m_folder + "/broken.htm");
    std::filesystem::create_directory_symlink(m_folder + "/sub", m_folder + "/sublink");

    // The socket is bound before the scan so that it exists as a file-system entry while the
    // tracker lists the folder.
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sockPath = m_folder + "/sock";
    // sun_path needs room for the terminating zero, so the path must be strictly shorter than it.
    ASSERT_LT(sockPath.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, sockPath.c_str());
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    ::close(sock);

    EXPECT_EQ(SortedNames(tracker.ToSend()), (std::vector<std::string>{".hidden", "link.htm", "page.htm"}));
    EXPECT_TRUE(tracker.ToDelete().empty());
}

TEST_F(ScanTest, ComparesOnlyTheLow32BitsOfLargeSizes)
{
    // The size is 2^32 + 300, whose low 32 bits are 300.
    MakeSparseFile(m_folder + "/big.bin", (std::uint64_t{1} << 32) + 300);
    SetFileTime(m_folder + "/big.bin", 5000);
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    ASSERT_EQ(tracker.ToSend().size(), 1u);
    EXPECT_EQ(tracker.ToSend()[0].m_dwSize, 300u);

    // A record of 300 bytes therefore matches, and nothing is listed.
    tracker.SetUpToDate({{"big.bin", 300, 5000}});
    tracker.Rescan();
    EXPECT_TRUE(tracker.ToSend().empty());
}

TEST_F(ScanTest, DuplicateRecordsMatchTheFirstAndListTheSecondAsVanished)
{
    Put("a.htm", "123", 10);
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"a.htm", 3, 10}, {"a.htm", 99, 99}});
    tracker.Rescan();
    EXPECT_TRUE(tracker.ToSend().empty());
    EXPECT_EQ(tracker.ToDelete(), (FileEntryArray{{"a.htm", 99, 99}}));

    // Forgetting it removes the first of the name, the one that matched.
    tracker.PruneDeleted();
    EXPECT_EQ(tracker.UpToDate(), (FileEntryArray{{"a.htm", 99, 99}}));
    // The record left behind says 99 bytes at time 99, while the file has 3 bytes at time 10, so
    // the file is listed again.
    tracker.Rescan();
    EXPECT_EQ(SortedNames(tracker.ToSend()), (std::vector<std::string>{"a.htm"}));
}

// No folder is ever set, so the scan lists nothing even though a.htm is on disk.
TEST_F(ScanTest, EmptyFolderTextScansNothingAndKeepsTheList)
{
    Put("a.htm", "1");
    CChangeTracker tracker;
    tracker.SetUpToDate({{"a.htm", 1, 1}});
    tracker.Rescan();
    EXPECT_TRUE(tracker.ToSend().empty());
    EXPECT_TRUE(tracker.ToDelete().empty());
    EXPECT_EQ(tracker.UpToDate().size(), 1u);
}

// A page folder that is not there (renamed away, its disk not mounted),
// or that is a file, is never taken for a folder whose files all vanished:
// the scan says so and lists nothing, and Set as Up to date keeps the
// record, with subfolders or without.
TEST_F(ScanTest, APageFolderThatCannotBeListedKeepsTheRecord)
{
    WriteFile(m_folder + "/file", "not a folder");
    struct Case {
        std::string folder;
        std::string problem;
    };
    const Case cases[] = {
        {m_folder + "/missing", "the page folder " + m_folder + "/missing does not exist"},
        {m_folder + "/file", "the page folder " + m_folder + "/file is not a folder"},
    };
    for (const Case& c : cases)
        for (const bool subfolders : {false, true}) {
            SCOPED_TRACE(c.folder + (subfolders ? ", with subfolders" : ""));
            CChangeTracker tracker;
            tracker.LeaveStateFileAsItIs();
            tracker.SetSubfolders(subfolders);
            // The record is set after this call, because switching the folder text would clear it.
            tracker.SetFolderAndRescan(c.folder);
            const FileEntryArray record = {{"a.htm", 1, 1}, {"img/b.gif", 2, 2}};
            tracker.SetUpToDate(record);
            tracker.Rescan();
            EXPECT_TRUE(tracker.ToSend().empty());
            EXPECT_TRUE(tracker.ToDelete().empty());
            EXPECT_EQ(tracker.PageFolderProblem(), c.problem);
            EXPECT_EQ(tracker.ScanProblems(), std::vector<std::string>{c.problem});
            // Marking everything up to date with no listing leaves the record exactly as it was.
            tracker.MarkAllUpToDate();
            EXPECT_EQ(tracker.UpToDate(), record);
        }
}

// A page folder this user may not read, or may list but not search (mode
// 644 on a folder: its names but none of its files), is one that cannot
// be read; its .tolvarkignore, there or not, is not the problem.
TEST_F(ScanTest, APageFolderThatCannotBeReadKeepsTheRecord)
{
    Put("a.htm", "1");
    const std::string problem = "the page folder " + m_folder + " cannot be read: " + std::strerror(EACCES);
    // Mode 0 forbids listing the folder. Mode 0644 lacks the search bit, so the folder's names can
    // be listed but a stat of any file inside fails.
    for (const mode_t mode : {mode_t{0}, mode_t{0644}}) {
        for (const bool subfolders : {false, true}) {
            SCOPED_TRACE(std::to_string(mode) + (subfolders ? ", with subfolders" : ""));
            CFolderModes modes;
            modes.Set(m_folder, mode);
            // This checks that the mode really bars this user. Without that check the test could
            // pass for the wrong reason, for example when run as root.
            bool refused = false;
            FileEntryArray toDelete;
            std::vector<std::string> problems;
            // The tracker lives only inside the callback, so its results are copied out for
            // checking afterwards.
            ASSERT_TRUE(RunBoundByModes([&] {
                struct stat st {};
                refused = ::stat((m_folder + "/a.htm").c_str(), &st) != 0;
                CChangeTracker tracker;
                tracker.LeaveStateFileAsItIs();
                tracker.SetSubfolders(subfolders);
                tracker.SetFolderAndRescan(m_folder);
                tracker.SetUpToDate({{"a.htm", 1, 1}});
                tracker.Rescan();
                toDelete = tracker.ToDelete();
                problems = tracker.ScanProblems();
            }));
            ASSERT_TRUE(refused);
            EXPECT_TRUE(toDelete.empty());
            EXPECT_EQ(problems, std::vector<std::string>{problem});
        }
    }
}

// Folder texts are compared as strings, not as paths on disk.
TEST_F(ScanTest, FolderSwitchComparesTheTextExactly)
{
    Put("a.htm", "1", 10);
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    tracker.SetUpToDate({{"a.htm", 1, 10}});

    tracker.SetFolderAndRescan(m_folder);
    EXPECT_EQ(tracker.UpToDate().size(), 1u);
    EXPECT_TRUE(tracker.ToSend().empty());

    // The same folder written another way is another folder text.
    tracker.SetFolderAndRescan(m_folder + "/");
    EXPECT_TRUE(tracker.UpToDate().empty());
    EXPECT_EQ(tracker.Folder(), m_folder + "/");
    EXPECT_EQ(SortedNames(tracker.ToSend()), (std::vector<std::string>{"a.htm"}));
}

// The first tracker accepts one of the two files and saves the state when it is destroyed. The
// second tracker loads that state for the same folder text.
TEST_F(ScanTest, StateFileCountsOnlyForTheFolderItNames)
{
    Put("a.htm", "1", 10);
    Put("b.htm", "2", 10);
    {
        CChangeTracker tracker;
        tracker.SetFolderAndRescan(m_folder);
        EXPECT_EQ(tracker.ToSend().size(), 2u);
        tracker.AcceptEntry(0);
    }
    CChangeTracker reloaded;
    // Scanned at once against the list loaded with it.
    EXPECT_EQ(reloaded.ToSend().size(), 1u);
    reloaded.SetFolderAndRescan(m_folder);
    EXPECT_EQ(reloaded.ToSend().size(), 1u);
    // m_folder + "/." is different text, so the saved record does not apply and both files are
    // listed.
    reloaded.SetFolderAndRescan(m_folder + "/.");
    EXPECT_EQ(reloaded.ToSend().size(), 2u);
}

// Sizes are summed in 32 bits. 0x80000000 + 0x80000000 + 7 = 0x100000007, which wraps to 7. A
// single file of 0xFFFFFFFF bytes reads back as -1.
TEST_F(ScanTest, TotalSendBytesWrapsAt32Bits)
{
    CChangeTracker tracker;
    EXPECT_EQ(tracker.GetTotalSendBytes(), 0);
    // Files with holes: their sizes cost no room.
    for (const auto& [name, size] : {std::pair{"a", 0x80000000u}, {"b", 0x80000000u}, {"c", 7u}}) {
        Put(name, "");
        std::filesystem::resize_file(m_folder + "/" + name, size);
    }
    tracker.SetFolderAndRescan(m_folder);
    EXPECT_EQ(tracker.GetTotalSendBytes(), 7);
    std::filesystem::remove(m_folder + "/b");
    std::filesystem::remove(m_folder + "/c");
    std::filesystem::resize_file(m_folder + "/a", 0xFFFFFFFFu);
    tracker.Rescan();
    EXPECT_EQ(tracker.GetTotalSendBytes(), -1);
    EXPECT_EQ(TotalSendBytes({{"a", 0x80000000u, 0}, {"b", 0x80000000u, 1}, {"c", 7, 2}}), 7);
}

TEST_F(ScanTest, TimeIsTheTrueUtcTimeWhateverTheTimeZone)
{
    // The comments give each time in UTC. Under the zone set below, summer and winter differ in
    // local offset, so any local conversion would shift one of them.
    Put("summer.htm", "1", 1751328000); // 2025-07-01 UTC
    Put("winter.htm", "1", 1735689600); // 2025-01-01 UTC
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // The scan runs while TZ is set. Afterwards TZ is unset and tzset is called again so that
    // later tests see the default zone.
    CChangeTracker tracker;
    tracker.SetFolderAndRescan(m_folder);
    ::unsetenv("TZ");
    ::tzset();
    for (const FileEntry& e : tracker.ToSend())
        EXPECT_EQ(e.m_time, e.m_strName == "summer.htm" ? 1751328000 : 1735689600);
}

} // namespace

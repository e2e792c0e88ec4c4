/*
 * Checks the state file that CChangeTracker writes and reads: its exact byte layout, how damaged
 * or foreign files load, and how saves fail or survive. A tracker loads the file when it is
 * constructed, and writes it on SaveState and when it is destroyed. So most tests set up the file,
 * construct a tracker, change it, and read the file after the tracker's scope closes. Failure
 * cases check the false result of SaveState, the SaveFailure text, that the old file stays byte
 * for byte, and that the state folder holds only Tolvark.cfg. Child processes cover hangs and
 * kills in the middle of a save.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <filesystem>
#include <random>

#include "tests/files/ChildProcess.h"
#include "tests/files/PrivateMount.h"
#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"

namespace {

// Builds a string from byte values, so expected file contents can hold zero bytes and values above
// 127; each int is cut to a char, so only 0 to 255 are meant.
std::string Bytes(std::initializer_list<int> bytes)
{
    std::string s;
    for (int b : bytes)
        s += static_cast<char>(b);
    return s;
}

class StateFileTest : public ::testing::Test {
protected:
    // Runs before every test; the missing-file test asserts that no state file exists at this
    // point, so each test starts from none.
    void SetUp() override { UseFreshStateFolder(); }

    // Returns the file a tracker writes for this folder and record; the inner scope ends the
    // tracker before the read, because its destruction is what writes the file.
    static std::string Saved(const std::string& folder, const FileEntryArray& entries)
    {
        {
            CChangeTracker tracker;
            tracker.SetFolderAndRescan(folder);
            tracker.SetUpToDate(entries);
        }
        return ReadFile(GetStateFilePath());
    }
};

// One layout case: the folder and entries saved, and the exact bytes the file must then hold.
struct LayoutCase {
    const char* what;
    std::string folder;
    FileEntryArray entries;
    std::string bytes;
};

TEST_F(StateFileTest, WritesTheExactLayoutAndReadsItBack)
{
    // Names on each side of the length prefix's limits: 254 fits in one byte, and 255 needs FF and
    // a two-byte length. 65534 needs FF FF FF and a four-byte length, because the two-byte form
    // stops at 65533.
    const std::string name254(254, 'a'), name255(255, 'b'), name65533(65533, 'c'), name65534(65534, 'd');
    // In the worked example, 3 is the folder's length and 01 00 the count of one entry. 9 is the
    // name's length, 2C 01 00 00 the size 300, and 40 4C 7C 33 the time 863784000 (0x337C4C40).
    // All are little-endian, with size and time four bytes each.
    const std::vector<LayoutCase> cases = {
        {"empty state", "", {}, Bytes({0, 0, 0})},
        {"worked example", "c:\\", {{"index.htm", 300, 863784000}},
         Bytes({0x03, 0x63, 0x3A, 0x5C, 0x01, 0x00, 0x09}) + "index.htm"
             + Bytes({0x2C, 0x01, 0x00, 0x00, 0x40, 0x4C, 0x7C, 0x33})},
        {"time -1 and a full size", "f", {{"x", 0xFFFFFFFF, -1}},
         Bytes({1, 'f', 1, 0, 1, 'x', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"254 bytes: one-byte prefix", name254, {}, Bytes({0xFE}) + name254 + Bytes({0, 0})},
        {"255 bytes: FF and two bytes", name255, {}, Bytes({0xFF, 0xFF, 0x00}) + name255 + Bytes({0, 0})},
        {"65533 bytes: last two-byte form", name65533, {}, Bytes({0xFF, 0xFD, 0xFF}) + name65533 + Bytes({0, 0})},
        {"65534 bytes: four-byte form", name65534, {},
         Bytes({0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00}) + name65534 + Bytes({0, 0})},
        {"folder kept exactly", "/Web/Site/", {}, Bytes({10}) + "/Web/Site/" + Bytes({0, 0})},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Saved(c.folder, c.entries), c.bytes);
        // A fresh tracker loads the file just written, so each layout must also read back to the
        // same folder and entries.
        CChangeTracker reloaded;
        EXPECT_EQ(reloaded.Folder(), c.folder);
        EXPECT_EQ(reloaded.UpToDate(), c.entries);
    }
}

TEST_F(StateFileTest, CountsSwitchToTheLongFormAt65535)
{
    for (std::size_t count : {65534u, 65535u}) {
        SCOPED_TRACE(count);
        // FileEntryArray(count) holds empty entries, each saved as 9 bytes: a zero name length,
        // four bytes of size and four of time.
        const std::string bytes = Saved("", FileEntryArray(count));
        // After the empty folder's zero byte, 65534 is written as FE FF, while 65535 takes FF FF
        // followed by the count in four bytes.
        const std::string prefix = count == 65534 ? Bytes({0, 0xFE, 0xFF}) : Bytes({0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0});
        EXPECT_EQ(bytes.substr(0, prefix.size()), prefix);
        EXPECT_EQ(bytes.size(), prefix.size() + 9 * count);
        CChangeTracker reloaded;
        EXPECT_EQ(reloaded.UpToDate().size(), count);
    }
}

struct ReadCase {
    const char* what;
    std::string bytes;
    std::string folder;
    FileEntryArray entries;
};

TEST_F(StateFileTest, ReadsWhatOtherWritersAndDamageLeave)
{
    // One entry named x, with size 5 and time 7, reused by the cases below.
    const std::string entryX = Bytes({1, 'x', 5, 0, 0, 0, 7, 0, 0, 0});
    // Loading keeps every part read whole up to the first cut and drops the rest. A cut in the
    // folder text leaves the folder empty, and a cut in the count keeps the folder. A cut entry or
    // an inflated count keeps the entries already read. Text marked FF FE FF is UTF-16 and is
    // converted to UTF-8, with a lone surrogate half read as U+FFFD.
    const std::vector<ReadCase> cases = {
        {"trailing bytes are ignored", Bytes({1, 'f', 1, 0}) + entryX + "garbage", "f", {{"x", 5, 7}}},
        {"long count form", Bytes({1, 'f', 0xFF, 0xFF, 1, 0, 0, 0}) + entryX, "f", {{"x", 5, 7}}},
        {"UTF-16 text becomes UTF-8", Bytes({0xFF, 0xFE, 0xFF, 2, 'h', 0, 0xE9, 0, 0, 0}), "h\xC3\xA9", {}},
        {"UTF-16 with a two-byte length",
         Bytes({0xFF, 0xFE, 0xFF, 0xFF, 1, 0, 0x3D, 0xD8, 0, 0}), "\xEF\xBF\xBD", {}},
        {"UTF-16 surrogate pair, four-byte length",
         Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0}),
         "\xF0\x9F\x98\x80", {}},
        {"UTF-16 name of an entry", Bytes({0, 1, 0, 0xFF, 0xFE, 0xFF, 1, 'z', 0, 1, 0, 0, 0, 2, 0, 0, 0}), "",
         {{"z", 1, 2}}},
        {"empty file", "", "", {}},
        {"cut inside the folder text", Bytes({5, 'a', 'b'}), "", {}},
        {"cut inside the count", Bytes({1, 'f', 1}), "f", {}},
        {"cut inside the second entry", Bytes({1, 'f', 2, 0}) + entryX + Bytes({1, 'y', 5, 0}), "f", {{"x", 5, 7}}},
        {"count far beyond the file", Bytes({1, 'f', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}) + entryX, "f",
         {{"x", 5, 7}}},
        {"text length far beyond the file", Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'}), "", {}},
        {"wide text length far beyond the file", Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
         "", {}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes the raw bytes straight in as the state file, then a new tracker loads them.
        WriteFile(GetStateFilePath(), c.bytes);
        CChangeTracker tracker;
        EXPECT_EQ(tracker.Folder(), c.folder);
        EXPECT_EQ(tracker.UpToDate(), c.entries);
    }
}

TEST_F(StateFileTest, MissingFileLeavesTheTrackerEmptyAndTheNextSaveCreatesIt)
{
    ASSERT_FALSE(std::filesystem::exists(GetStateFilePath()));
    {
        CChangeTracker tracker;
        EXPECT_EQ(tracker.Folder(), "");
        EXPECT_TRUE(tracker.UpToDate().empty());
        EXPECT_TRUE(tracker.ToSend().empty());
    }
    // Destroying a tracker that loaded nothing still writes the file: an empty folder and a zero
    // count.
    EXPECT_EQ(ReadFile(GetStateFilePath()), Bytes({0, 0, 0}));
}

TEST_F(StateFileTest, CreatesAMissingStateFolder)
{
    // The state file lives under XDG_STATE_HOME, so pointing it at folders that do not exist shows
    // the tracker creating all of them.
    const std::string base = MakeTempFolder() + "/not/yet/there";
    ::setenv("XDG_STATE_HOME", base.c_str(), 1);
    { CChangeTracker tracker; }
    EXPECT_EQ(ReadFile(base + "/Tolvark.cfg"), Bytes({0, 0, 0}));
}

TEST_F(StateFileTest, SaveThatCannotCreateItsFileLeavesTheOldState)
{
    const std::string old = Bytes({1, 'f', 0, 0});
    WriteFile(GetStateFilePath(), old);
    {
        CChangeTracker tracker;
        tracker.SetFolderAndRescan("changed");
        // The folder holding the state file turns into a file: nothing can
        // be created in it, root or not.
        const std::string dir = std::getenv("XDG_STATE_HOME");
        std::filesystem::rename(dir, dir + ".moved");
        WriteFile(dir, "");
        // SaveState reports failure through its result and keeps the reason, with the path and the
        // system's error text, for SaveFailure.
        EXPECT_FALSE(tracker.SaveState());
        EXPECT_EQ(tracker.SaveFailure(), "The record of sent files could not be saved in " + GetStateFilePath()
                                             + ": Not a directory");
        std::filesystem::remove(dir);
        std::filesystem::rename(dir + ".moved", dir);
        EXPECT_EQ(ReadFile(GetStateFilePath()), old);
        // Setting the folder back to f makes whatever the destructor writes equal the old bytes,
        // so the check after the scope holds whether that final save happens or not.
        tracker.SetFolderAndRescan("f");
    }
    EXPECT_EQ(ReadFile(GetStateFilePath()), old);
}

TEST_F(StateFileTest, SaveThatRunsOutOfSpaceLeavesTheOldFileWholeAndNoLitter)
{
    const std::string old = Bytes({1, 'f', 0, 0});
    WriteFile(GetStateFilePath(), old);
    CChangeTracker tracker;
    // A folder name of 100000 bytes makes the file far larger than the 5000-byte limit set below.
    tracker.SetFolderAndRescan(std::string(100000, 'z'));

    // A file size limit fails the write as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Past the limit the kernel sends SIGXFSZ, which would end the test process; with the signal
    // ignored, the write fails with EFBIG instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    limited.rlim_cur = 5000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool saved1 = tracker.SaveState();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);

    EXPECT_FALSE(saved1);
    EXPECT_EQ(tracker.SaveFailure(),
              "The record of sent files could not be saved in " + GetStateFilePath() + ": File too large");
    EXPECT_EQ(ReadFile(GetStateFilePath()), old);
    const auto dir = std::filesystem::path(GetStateFilePath()).parent_path();
    // Exactly one entry in the state folder means the partly written file of the failed save was
    // removed.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1);
    tracker.SetFolderAndRescan("f");
    // A later save that succeeds clears the recorded failure.
    EXPECT_TRUE(tracker.SaveState());
    EXPECT_EQ(tracker.SaveFailure(), "");
}

std::string StateFolder() { return std::getenv("XDG_STATE_HOME"); }

std::string SaveFailureIn(const std::string& reason)
{
    return "The record of sent files could not be saved in " + GetStateFilePath() + ": " + reason;
}

unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    // Keeps the permission bits plus setuid, setgid and sticky, and masks off the file type;
    // EXPECT stands in for ASSERT, which cannot be used in a function returning a value.
    return st.st_mode & 07777;
}

TEST_F(StateFileTest, AFifoAtTheStateFilesPlaceNeitherHangsNorIsReplaced)
{
    // Opening a FIFO for reading blocks until a writer appears, so a loader that opened it plainly
    // would wait forever.
    ASSERT_EQ(::mkfifo(GetStateFilePath().c_str(), 0644), 0);
    // Start-up in a child, so that a hang shows as a failure.
    const std::optional<int> code = RunChildWithin(10, [] {
        CChangeTracker tracker;
        return tracker.Folder().empty() && tracker.UpToDate().empty() ? 0 : 1;
    });
    ASSERT_TRUE(code.has_value()) << "start-up hangs on a FIFO";
    EXPECT_EQ(*code, 0);
    {
        CChangeTracker tracker;
        tracker.SetFolderAndRescan("f");
        EXPECT_FALSE(tracker.SaveState());
        // The save refuses a non-regular file instead of replacing it, and the checks below show
        // the FIFO stays and no other file is left.
        EXPECT_EQ(tracker.SaveFailure(), SaveFailureIn("not a regular file"));
    }
    EXPECT_TRUE(std::filesystem::is_fifo(GetStateFilePath()));
    EXPECT_EQ(FolderEntries(StateFolder()), "Tolvark.cfg");
}

TEST_F(StateFileTest, ASaveKeepsTheStateFilesMode)
{
    // With umask 022 a newly created file would get at most 0644, so 0666 surviving shows the save
    // takes the old file's mode rather than the default.
    const mode_t previous = ::umask(022);
    for (unsigned mode : {0600u, 0640u, 0666u}) {
        SCOPED_TRACE(mode);
        WriteFile(GetStateFilePath(), Bytes({1, 'f', 0, 0}));
        ASSERT_EQ(::chmod(GetStateFilePath().c_str(), mode), 0);
        CChangeTracker tracker;
        tracker.SetFolderAndRescan("g");
        EXPECT_TRUE(tracker.SaveState());
        EXPECT_EQ(ModeOf(GetStateFilePath()), mode);
        EXPECT_EQ(ReadFile(GetStateFilePath()), Bytes({1, 'g', 0, 0}));
    }
    ::umask(previous);
}

// CI runs this as root, whom no permission check stops: the mode alone
// keeps the file.
TEST_F(StateFileTest, AReadOnlyStateFileIsLeftAsItIs)
{
    const std::string old = Bytes({1, 'f', 0, 0});
    WriteFile(GetStateFilePath(), old);
    // The save refuses on seeing this mode, and afterwards neither the content nor the 0444 mode
    // has changed.
    ASSERT_EQ(::chmod(GetStateFilePath().c_str(), 0444), 0);
    {
        CChangeTracker tracker;
        EXPECT_EQ(tracker.Folder(), "f");
        tracker.SetFolderAndRescan("changed");
        EXPECT_FALSE(tracker.SaveState());
        EXPECT_EQ(tracker.SaveFailure(), SaveFailureIn("the file is read-only"));
    }
    EXPECT_EQ(ReadFile(GetStateFilePath()), old);
    EXPECT_EQ(ModeOf(GetStateFilePath()), 0444u);
    EXPECT_EQ(FolderEntries(StateFolder()), "Tolvark.cfg");
}

TEST_F(StateFileTest, ASymlinkedStateFileIsSavedThroughTheLink)
{
    const std::string elsewhere = MakeTempFolder();
    WriteFile(elsewhere + "/mine.cfg", Bytes({1, 'f', 0, 0}));
    // The state path is a link to a file in another folder; the save writes the target, the link
    // stays a link, and neither folder keeps a temporary file.
    std::filesystem::create_symlink(elsewhere + "/mine.cfg", GetStateFilePath());
    {
        CChangeTracker tracker;
        EXPECT_EQ(tracker.Folder(), "f");
        tracker.SetFolderAndRescan("g");
        EXPECT_TRUE(tracker.SaveState());
    }
    EXPECT_TRUE(std::filesystem::is_symlink(GetStateFilePath()));
    EXPECT_EQ(ReadFile(elsewhere + "/mine.cfg"), Bytes({1, 'g', 0, 0}));
    EXPECT_EQ(FolderEntries(StateFolder()), "Tolvark.cfg");
    EXPECT_EQ(FolderEntries(elsewhere), "mine.cfg");
    CChangeTracker reloaded;
    EXPECT_EQ(reloaded.Folder(), "g");
}

TEST_F(StateFileTest, StartUpRemovesWhatKilledSavesLeftAndSavesDespiteOtherNames)
{
    const std::string state = GetStateFilePath();
    WriteFile(state, Bytes({1, 'f', 0, 0}));
    // A name of no save of this program, under this process's pid: left as
    // it is, however old.
    const std::string other = state + ".new-" + std::to_string(::getpid()) + "-0";
    WriteFile(other, std::string(1000, 'x'));
    SetFileTime(other, std::time(nullptr) - 3600);
    // A save's, of a process that is gone.
    WriteFile(state + ".save-0123456789abcdef", "x");
    {
        CChangeTracker tracker;
        // Construction alone removed the leftover .save- file, while the .new- name stays, though
        // it carries this pid and is an hour old.
        EXPECT_EQ(FolderEntries(StateFolder()), "Tolvark.cfg Tolvark.cfg.new-" + std::to_string(::getpid()) + "-0");
        tracker.SetFolderAndRescan("g");
        EXPECT_TRUE(tracker.SaveState());
    }
    EXPECT_EQ(ReadFile(state), Bytes({1, 'g', 0, 0}));
    // The save left the other name's content untouched.
    EXPECT_EQ(ReadFile(other), std::string(1000, 'x'));
}

// Saves, killed at random moments, of a record big enough to take a while;
// each leaves the old record or the new one, whole, and start-up tidies.
TEST_F(StateFileTest, ASaveKilledAtAnyMomentLeavesAWholeRecord)
{
    // With 20000 entries per record, each save takes long enough for a kill to land inside it;
    // names starting with a or b tie each record to its folder.
    const auto record = [](char which) {
        FileEntryArray entries(20000);
        for (std::size_t i = 0; i < entries.size(); ++i)
            entries[i] = {std::string(1, which) + std::to_string(i), static_cast<std::uint32_t>(i), 7};
        return entries;
    };
    const FileEntryArray a = record('a'), b = record('b');
    {
        CChangeTracker tracker;
        tracker.SetFolderAndRescan("a");
        tracker.SetUpToDate(a);
    }
    // A fixed seed repeats the same kill delays on every run.
    std::mt19937 random(7);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // The child signals once its tracker is constructed, so the kill lands in the save loop
        // and never in start-up.
        CSignalPipe started;
        const pid_t saver = StartChild([&] {
            CChangeTracker tracker;
            started.Send();
            for (int i = 0;; ++i) {
                // Odd rounds write folder a with record a, and even rounds b with b. A file that
                // mixes the two, or one cut short, fails the checks below.
                tracker.SetFolderAndRescan(i % 2 ? "a" : "b");
                tracker.SetUpToDate(i % 2 ? a : b);
                tracker.SaveState();
            }
            return 0;
        });
        ASSERT_EQ(started.Receive(), '.');
        ::usleep(std::uniform_int_distribution<unsigned>(0, 30000)(random));
        ::kill(saver, SIGKILL);
        // The child must have died from SIGKILL rather than ended by itself.
        ASSERT_EQ(WaitForChild(saver), 128 + SIGKILL);
        CChangeTracker reloaded;
        ASSERT_TRUE(reloaded.Folder() == "a" || reloaded.Folder() == "b");
        EXPECT_EQ(reloaded.UpToDate(), reloaded.Folder() == "a" ? a : b);
        // Loading removed whatever the killed save left beside the state file.
        EXPECT_EQ(FolderEntries(StateFolder()), "Tolvark.cfg");
    }
}

// A disk that fills up, for real: a 64 KiB tmpfs.
TEST_F(StateFileTest, ASaveToAFullDiskFailsAndSaysSo)
{
    CPrivateTmpfs disk(StateFolder(), "size=64k");
    // Where the tmpfs cannot be made, the test is skipped with the reason.
    if (!disk.Failure().empty())
        GTEST_SKIP() << disk.Failure();
    ::setenv("XDG_STATE_HOME", disk.Path().c_str(), 1);
    const std::string old = Bytes({1, 'f', 0, 0});
    WriteFile(GetStateFilePath(), old);
    {
        CChangeTracker tracker;
        // A 100000-byte folder name cannot fit in 64 KiB, while the 10000 bytes used below can.
        tracker.SetFolderAndRescan(std::string(100000, 'z'));
        EXPECT_FALSE(tracker.SaveState());
        EXPECT_EQ(tracker.SaveFailure(), SaveFailureIn("No space left on device"));
        EXPECT_EQ(ReadFile(GetStateFilePath()), old);
        EXPECT_EQ(FolderEntries(disk.Path()), "Tolvark.cfg");
        // With room again, the next save goes through.
        tracker.SetFolderAndRescan(std::string(10000, 'y'));
        EXPECT_TRUE(tracker.SaveState());
        EXPECT_EQ(tracker.SaveFailure(), "");
        // Back to f, so the destructor's save leaves the old bytes that are checked after the
        // scope.
        tracker.SetFolderAndRescan("f");
    }
    EXPECT_EQ(ReadFile(GetStateFilePath()), old);
}

// A state folder on a file system that refuses writes, which holds for
// root too (directory permissions would not).
TEST_F(StateFileTest, ASaveToAReadOnlyFolderFailsAndSaysSo)
{
    CPrivateTmpfs disk(StateFolder(), "size=1m");
    if (!disk.Failure().empty())
        GTEST_SKIP() << disk.Failure();
    ::setenv("XDG_STATE_HOME", disk.Path().c_str(), 1);
    const std::string old = Bytes({1, 'f', 0, 0});
    WriteFile(GetStateFilePath(), old);
    // The subfolder is made before the file system turns read-only, for the missing-state-file
    // case below.
    std::filesystem::create_directory(disk.Path() + "/empty");
    ASSERT_TRUE(disk.MakeReadOnly());
    {
        CChangeTracker tracker;
        EXPECT_EQ(tracker.Folder(), "f");
        tracker.SetFolderAndRescan("g");
        EXPECT_FALSE(tracker.SaveState());
        EXPECT_EQ(tracker.SaveFailure(), SaveFailureIn("Read-only file system"));
    }
    EXPECT_EQ(ReadFile(GetStateFilePath()), old);
    EXPECT_EQ(FolderEntries(disk.Path()), "Tolvark.cfg empty");

    // With no state file yet, it is the new file that cannot be made.
    ::setenv("XDG_STATE_HOME", (disk.Path() + "/empty").c_str(), 1);
    CChangeTracker tracker;
    // No state file exists here, so the failure comes from creating a new one, and nothing is left
    // in the folder.
    EXPECT_FALSE(tracker.SaveState());
    EXPECT_EQ(tracker.SaveFailure(), SaveFailureIn("Read-only file system"));
    EXPECT_EQ(FolderEntries(disk.Path() + "/empty"), "");
}

} // namespace

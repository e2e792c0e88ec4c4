/*
 * Tests of CFile::OpenForReading and CReplacementFile, run against real files in fresh temporary
 * folders. ReadAll, Replace, ModeOf and Failure wrap the calls the tests repeat, and Failure turns
 * a thrown CFileException into its reason text so one EXPECT_EQ can check both outcomes. Most
 * replacement tests run once for each entry of kNamings, with SCOPED_TRACE naming the one that
 * failed. Work that could hang, must run as another user, or must overlap a save in this process
 * runs in a child from ChildProcess.h, and CSignalPipe pairs hold parent and child in step.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/files/File.h"
#include "tests/files/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace {

namespace fs = std::filesystem;

// The buffer is sized from GetLength and then cut to the count Read returned, so a short read
// gives a shorter string rather than trailing zero bytes.
std::string ReadAll(const std::string& path)
{
    CFile file = CFile::OpenForReading(path);
    std::string content(file.GetLength(), '\0');
    content.resize(file.Read(content.data(), content.size()));
    return content;
}

// Writes all of content in one Write and commits; only the naming varies between callers, and left
// out it is unnamedWherePossible.
void Replace(const std::string& target, const std::string& content,
             CReplacementFile::Naming naming = CReplacementFile::unnamedWherePossible)
{
    CReplacementFile file(target, naming);
    file.File().Write(content.data(), content.size());
    file.Commit();
}

// Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file-type
// bits, so a regular file with st_mode 0100644 gives 0644. If stat fails, the EXPECT records it
// and the zeroed struct yields 0.
unsigned ModeOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The empty string stands for "action threw no CFileException"; any other exception type is not
// caught and goes on to the test.
std::string Failure(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CFileException& e) {
        return e.m_strReason;
    }
    return "";
}

// The namings every replacement test that loops over kNamings must hold for.
const CReplacementFile::Naming kNamings[] = {CReplacementFile::unnamedWherePossible, CReplacementFile::named};

const char* NamingName(CReplacementFile::Naming naming)
{
    return naming == CReplacementFile::named ? "named" : "unnamed";
}

// A FIFO opened for reading would by default wait for a writer, so the expected result is the "not
// a regular file" failure straight away.
TEST(OpenForReadingTest, AFifoFailsAtOnceInsteadOfWaitingForAWriter)
{
    const std::string fifo = MakeTempFolder() + "/page.htm";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    // In a child, so that a hang shows as a failure and not as a stuck run.
    const std::optional<int> code = RunChildWithin(10, [&] {
        try {
            CFile::OpenForReading(fifo);
        } catch (const CFileException& e) {
            return e.m_strReason == "not a regular file" ? 0 : 2;
        }
        return 1;
    });
    // No value means the child was still running after 10 seconds and was killed.
    ASSERT_TRUE(code.has_value()) << "opening a FIFO hangs";
    EXPECT_EQ(*code, 0);
    // Repeated in this process only once the child has shown it returns, to check that what()
    // reads "cannot open <path>: <reason>".
    try {
        CFile::OpenForReading(fifo);
        ADD_FAILURE() << "a FIFO opened";
    } catch (const CFileException& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open " + fifo + ": not a regular file");
    }
}

// A folder and a FIFO reached through a link are refused as not regular files, a missing name
// gives the system's error text, and a link to a regular file reads as that file.
TEST(OpenForReadingTest, AFolderIsNoFileAndALinkToAFileIsThatFile)
{
    const std::string dir = MakeTempFolder();
    EXPECT_EQ(Failure([&] { CFile::OpenForReading(dir); }), "not a regular file");
    EXPECT_EQ(Failure([&] { CFile::OpenForReading(dir + "/missing"); }), "No such file or directory");
    WriteFile(dir + "/real.htm", "page");
    fs::create_symlink("real.htm", dir + "/link.htm");
    EXPECT_EQ(ReadAll(dir + "/link.htm"), "page");
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    fs::create_symlink("fifo", dir + "/link-to-fifo");
    EXPECT_EQ(Failure([&] { CFile::OpenForReading(dir + "/link-to-fifo"); }), "not a regular file");
}

// Opening without waiting for a writer must not change how later reads behave; the comparison
// relies on RandomBytes returning the same bytes for the same length.
TEST(OpenForReadingTest, ReadsBlockNormallyAfterTheOpen)
{
    const std::string path = MakeTempFolder() + "/a";
    WriteFile(path, RandomBytes(100000));
    EXPECT_EQ(ReadAll(path), RandomBytes(100000));
}

TEST(ReplacementFileTest, KeepsTheModeOfTheFileItReplaces)
{
    for (auto naming : kNamings) {
        SCOPED_TRACE(NamingName(naming));
        const std::string dir = MakeTempFolder();
        // The umask is fixed at 022 for the fresh-file check and restored afterwards.
        const mode_t previous = ::umask(022);
        // 0200 is write-only, so the replacement cannot have read the old file to copy its mode
        // bits from its content.
        for (unsigned mode : {0600u, 0640u, 0664u, 0666u, 0200u}) {
            SCOPED_TRACE(mode);
            const std::string target = dir + "/state";
            WriteFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            Replace(target, "new", naming);
            // The committed file must carry the old file's mode, not one the umask produced.
            EXPECT_EQ(ModeOf(target), mode);
            ::chmod(target.c_str(), 0600);
            EXPECT_EQ(ReadFile(target), "new");
        }
        // A file made afresh gets what the umask leaves.
        Replace(dir + "/fresh", "x", naming);
        // 0644 is what is left once umask 022 clears the group and other write bits.
        EXPECT_EQ(ModeOf(dir + "/fresh"), 0644u);
        ::umask(previous);
        // Exactly the two targets: no temporary file of either naming is left behind.
        EXPECT_EQ(FolderEntries(dir), "fresh state");
    }
}

// Root passes every permission check; the mode's lack of write bits still
// keeps the file as it is. CI runs this as root.
TEST(ReplacementFileTest, LeavesAFileWithoutWriteBitsAsItIsEvenForRoot)
{
    // Each mode lacks every write bit; the save must fail with "the file is read-only" and leave
    // mode, content and folder as they were.
    for (auto naming : kNamings) {
        SCOPED_TRACE(NamingName(naming));
        const std::string dir = MakeTempFolder();
        const std::string target = dir + "/state";
        for (unsigned mode : {0444u, 0400u, 0000u, 0555u}) {
            SCOPED_TRACE(mode);
            WriteFile(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), mode), 0);
            EXPECT_EQ(Failure([&] { Replace(target, "new", naming); }), "the file is read-only");
            EXPECT_EQ(ModeOf(target), mode);
            ::chmod(target.c_str(), 0600);
            EXPECT_EQ(ReadFile(target), "old");
            EXPECT_EQ(FolderEntries(dir), "state");
        }
    }
}

// The mode changes between Write and Commit, so the read-only check must be made again at Commit
// and not only when the replacement starts.
TEST(ReplacementFileTest, ReadOnlyAfterTheStartIsHonouredAtCommit)
{
    const std::string dir = MakeTempFolder();
    const std::string target = dir + "/state";
    WriteFile(target, "old");
    EXPECT_EQ(Failure([&] {
                  CReplacementFile file(target);
                  file.File().Write("new", 3);
                  ::chmod(target.c_str(), 0444);
                  file.Commit();
              }),
              "the file is read-only");
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(FolderEntries(dir), "state");
}

// As another user, in a folder anyone may write: the folder would let the
// rename through, the file's owner does not.
TEST(ReplacementFileTest, LeavesAFileThisProcessMayNotWrite)
{
    // Root is needed to drop to uid and gid 65534 in the child.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root, to save as another user";
    // mkdtemp fills in the X's in place, so the pattern must be a writable array; the folder is
    // removed by hand at the end.
    char pattern[] = "/tmp/tolvark-perm-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ::chmod(dir.c_str(), 0777);
    const std::string target = dir + "/state";
    WriteFile(target, "old");
    ::chmod(target.c_str(), 0644);
    // Child exit codes: 3 when it cannot drop privileges, 1 for a wrong reason, 0 for "Permission
    // denied".
    const int code = WaitForChild(StartChild([&] {
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            return 3;
        const std::string reason = Failure([&] { Replace(target, "new"); });
        return reason == "Permission denied" ? 0 : 1;
    }));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ReadFile(target), "old");
    struct stat st {};
    EXPECT_EQ(::stat(target.c_str(), &st), 0);
    // Still owned by root, so the target was not swapped for a file the child made.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(FolderEntries(dir), "state");
    fs::remove_all(dir);
}

// A FIFO and a folder in the target's place are refused and left with nothing beside them.
TEST(ReplacementFileTest, LeavesWhatIsNoRegularFile)
{
    const std::string dir = MakeTempFolder();
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0644), 0);
    fs::create_directory(dir + "/folder");
    EXPECT_EQ(Failure([&] { Replace(dir + "/fifo", "x"); }), "not a regular file");
    EXPECT_EQ(Failure([&] { Replace(dir + "/folder", "x"); }), "not a regular file");
    EXPECT_TRUE(fs::is_fifo(dir + "/fifo"));
    EXPECT_TRUE(fs::is_directory(dir + "/folder"));
    EXPECT_EQ(FolderEntries(dir), "fifo folder");
}

// Only the final file of a link chain is replaced; every link in the chain stays a link with its
// own target text, and the file keeps its 0600 mode.
TEST(ReplacementFileTest, ReplacesTheFileALinkLeadsToAndKeepsTheLink)
{
    for (auto naming : kNamings) {
        SCOPED_TRACE(NamingName(naming));
        const std::string base = MakeTempFolder();
        fs::create_directories(base + "/state");
        fs::create_directories(base + "/real");
        WriteFile(base + "/real/kept.cfg", "old");
        ::chmod((base + "/real/kept.cfg").c_str(), 0600);
        // A chain: an absolute link to a relative one to the file.
        fs::create_symlink("kept.cfg", base + "/real/second");
        fs::create_symlink(base + "/real/second", base + "/state/Tolvark.cfg");

        Replace(base + "/state/Tolvark.cfg", "new", naming);
        EXPECT_TRUE(fs::is_symlink(base + "/state/Tolvark.cfg"));
        EXPECT_EQ(fs::read_symlink(base + "/state/Tolvark.cfg"), base + "/real/second");
        EXPECT_EQ(fs::read_symlink(base + "/real/second"), "kept.cfg");
        EXPECT_EQ(ReadFile(base + "/real/kept.cfg"), "new");
        EXPECT_EQ(ModeOf(base + "/real/kept.cfg"), 0600u);
        EXPECT_EQ(FolderEntries(base + "/state"), "Tolvark.cfg");
        EXPECT_EQ(FolderEntries(base + "/real"), "kept.cfg second");

        // A dangling link: the save makes the file it names.
        fs::create_symlink("../real/later.cfg", base + "/state/other.cfg");
        // A dangling link's target does not exist yet; the save creates it through the link.
        Replace(base + "/state/other.cfg", "first", naming);
        EXPECT_TRUE(fs::is_symlink(base + "/state/other.cfg"));
        EXPECT_EQ(ReadFile(base + "/real/later.cfg"), "first");

        // A loop of links is no file to replace.
        fs::create_symlink("loop2", base + "/state/loop1");
        fs::create_symlink("loop1", base + "/state/loop2");
        // The expected reason is the system's text for ELOOP.
        EXPECT_EQ(Failure([&] { Replace(base + "/state/loop1", "x", naming); }), std::strerror(ELOOP));
    }
}

// Destroying the replacement without Commit must leave the old content and remove whatever it had
// written.
TEST(ReplacementFileTest, WithoutCommitLeavesTheTargetAndNothingElse)
{
    for (auto naming : kNamings) {
        SCOPED_TRACE(NamingName(naming));
        const std::string dir = MakeTempFolder();
        WriteFile(dir + "/state", "old");
        {
            CReplacementFile file(dir + "/state", naming);
            file.File().Write("new", 3);
        }
        EXPECT_EQ(ReadFile(dir + "/state"), "old");
        EXPECT_EQ(FolderEntries(dir), "state");
    }
}

// Only names of the form "<target>.save-" plus sixteen lowercase hex digits, that are regular
// files and not locked, count as dead saves; their age plays no part.
TEST(ReplacementFileTest, RemovesLeftoversOfDeadSavesOnly)
{
    const std::string dir = MakeTempFolder();
    const std::string target = dir + "/Tolvark.cfg";
    WriteFile(target, "state");
    const auto put = [&](const std::string& name, std::int64_t age) {
        WriteFile(dir + "/" + name, "x");
        SetFileTime(dir + "/" + name, std::time(nullptr) - age);
    };
    // By lock, whatever the age.
    put("Tolvark.cfg.save-0123456789abcdef", 0);
    put("Tolvark.cfg.save-fedcba9876543210", 3600);
    put("Tolvark.cfg.save-00000000000000aa", 0);
    // An exclusive flock on a save file marks a save still under way; it stays held until
    // RemoveLeftovers has run.
    const int held = ::open((dir + "/Tolvark.cfg.save-00000000000000aa").c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Not ours, or not leftovers, however old: another program's
    // "<name>.new-<pid>-<n>" as well.
    put("Tolvark.cfg.new-4242-0", 3600);
    put("Tolvark.cfg.new-x-1", 3600);
    put("Tolvark.cfg.save-0123", 3600);
    put("Tolvark.cfg.save-0123456789ABCDEF", 3600);
    put("Other.cfg.new-1-1", 3600);
    put("Other.cfg.save-0123456789abcdef", 3600);
    fs::create_directory(dir + "/Tolvark.cfg.save-1111111111111111");
    // A symlink with a .new- name must be left too, whatever its target.
    fs::create_symlink("Tolvark.cfg", dir + "/Tolvark.cfg.new-1-1");
    ::utimensat(AT_FDCWD, (dir + "/Tolvark.cfg.new-1-1").c_str(), nullptr, AT_SYMLINK_NOFOLLOW);

    CReplacementFile::RemoveLeftovers(target);
    ::close(held);
    // Only the unlocked, well-formed save files of 0 and 3600 seconds are gone.
    EXPECT_EQ(FolderEntries(dir),
              "Other.cfg.new-1-1 Other.cfg.save-0123456789abcdef Tolvark.cfg Tolvark.cfg.new-1-1 "
              "Tolvark.cfg.new-4242-0 Tolvark.cfg.new-x-1 Tolvark.cfg.save-00000000000000aa "
              "Tolvark.cfg.save-0123 Tolvark.cfg.save-0123456789ABCDEF Tolvark.cfg.save-1111111111111111");
    EXPECT_EQ(ReadFile(target), "state");
}

// Leftovers are removed both beside the link and beside the file the link leads to.
TEST(ReplacementFileTest, RemovesLeftoversBesideTheFileALinkLeadsTo)
{
    const std::string base = MakeTempFolder();
    fs::create_directories(base + "/real");
    WriteFile(base + "/real/kept.cfg", "old");
    fs::create_symlink("real/kept.cfg", base + "/Tolvark.cfg");
    WriteFile(base + "/real/kept.cfg.save-0123456789abcdef", "x");
    WriteFile(base + "/Tolvark.cfg.save-0123456789abcdef", "x");
    CReplacementFile::RemoveLeftovers(base + "/Tolvark.cfg");
    EXPECT_EQ(FolderEntries(base + "/real"), "kept.cfg");
    EXPECT_EQ(FolderEntries(base), "Tolvark.cfg real");
}

// A save that a process is in the middle of, in another process: its file
// is named (the unnamed kind has no name to remove until Commit, and is
// locked before it gets one).
TEST(ReplacementFileTest, NeverRemovesTheFileOfASaveUnderWay)
{
    const std::string dir = MakeTempFolder();
    const std::string target = dir + "/Tolvark.cfg";
    WriteFile(target, "old");
    CSignalPipe ready, go;
    const pid_t saver = StartChild([&] {
        CReplacementFile file(target, CReplacementFile::named);
        file.File().Write("half", 4);
        ready.Send();
        // Receive returns 0 when the pipe ends or 30 seconds pass without a character.
        if (go.Receive() == 0)
            return 2;
        file.File().Write(" and whole", 10);
        file.Commit();
        return 0;
    });
    ASSERT_EQ(ready.Receive(), '.');
    // However old it looks.
    for (const auto& entry : fs::directory_iterator(dir))
        SetFileTime(entry.path(), std::time(nullptr) - 3600);
    CReplacementFile::RemoveLeftovers(target);
    // Two entries: the target and the child's save file, which RemoveLeftovers left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 2);
    // Another save meanwhile goes its own way.
    Replace(target, "between");
    go.Send();
    EXPECT_EQ(WaitForChild(saver), 0);
    // The child commits last, so its content wins over "between".
    EXPECT_EQ(ReadFile(target), "half and whole");
    EXPECT_EQ(FolderEntries(dir), "Tolvark.cfg");
}

// A 1 MiB partial write is made, the child is killed with SIGKILL, and what is left over is
// checked for each naming.
TEST(ReplacementFileTest, RemovesTheFileOfASaveKilledHalfWay)
{
    for (auto naming : kNamings) {
        SCOPED_TRACE(NamingName(naming));
        const std::string dir = MakeTempFolder();
        const std::string target = dir + "/Tolvark.cfg";
        WriteFile(target, "old");
        CSignalPipe ready;
        const pid_t saver = StartChild([&] {
            CReplacementFile file(target, naming);
            const std::string half = RandomBytes(1 << 20);
            file.File().Write(half.data(), half.size());
            ready.Send();
            ::pause();
            return 0;
        });
        ASSERT_EQ(ready.Receive(), '.');
        ::kill(saver, SIGKILL);
        // WaitForChild reports a signal as 128 plus its number.
        EXPECT_EQ(WaitForChild(saver), 128 + SIGKILL);
        // The unnamed file goes with the process; the named one stays
        // until a later process removes it.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), naming == CReplacementFile::named ? 2 : 1);
        CReplacementFile::RemoveLeftovers(target);
        // RemoveLeftovers leaves only the target, whose old content no commit ever replaced.
        EXPECT_EQ(FolderEntries(dir), "Tolvark.cfg");
        EXPECT_EQ(ReadFile(target), "old");
    }
}

// Fifty files with this process's pid in another program's ".new-<pid>-<n>" form are planted, then
// 40 replacements (20 of each naming) are open at once.
TEST(ReplacementFileTest, NamesNeverCollide)
{
    const std::string dir = MakeTempFolder();
    const std::string target = dir + "/Tolvark.cfg";
    // Names another program might have left, with this process's pid.
    for (int n = 0; n < 50; ++n)
        WriteFile(target + ".new-" + std::to_string(::getpid()) + "-" + std::to_string(n), "x");
    std::vector<std::unique_ptr<CReplacementFile>> open;
    for (int n = 0; n < 20; ++n)
        for (auto naming : kNamings)
            open.push_back(std::make_unique<CReplacementFile>(target, naming));
    // Each commit in turn must leave its own index ("0" to "39") as the target's content.
    for (std::size_t i = 0; i < open.size(); ++i) {
        const std::string content = std::to_string(i);
        open[i]->File().Write(content.data(), content.size());
        open[i]->Commit();
        EXPECT_EQ(ReadFile(target), content);
    }
    open.clear();
    // 51 is the 50 planted files plus the target: none of them was removed and no replacement left
    // a file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), {}), 51);
}

} // namespace

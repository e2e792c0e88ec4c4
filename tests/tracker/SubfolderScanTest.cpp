#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "tests/files/BoundByModes.h"
#include "tests/support/EntryNames.h"
#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"
#include "ui/ChangeSummary.h"

namespace {

constexpr std::int64_t kTime = 1700000000;

class SubfolderScanTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseFreshStateFolder();
        m_folder = MakeTempFolder();
    }

    void Put(const std::string& path, const std::string& content = "x")
    {
        const std::filesystem::path file = m_folder + "/" + path;
        std::filesystem::create_directories(file.parent_path());
        WriteFile(file.string(), content);
        SetFileTime(file.string(), kTime);
    }

    // A scan of the page folder with subfolders on or off, against the
    // record as the state file left it.
    void Scan(CChangeTracker& tracker, bool subfolders)
    {
        tracker.SetSubfolders(subfolders);
        tracker.SetFolderAndRescan(m_folder);
    }

    std::string m_folder;
};

// What a tree gives the summary: its files under their paths, no matter
// how the walk reaches them, each once.
TEST_F(SubfolderScanTest, ListsEveryFileOfTheTreeUnderItsPathOnce)
{
    const struct {
        const char* what;
        std::function<void(const std::string& root)> build;
        std::vector<std::string> toSend;
    } cases[] = {
        {"flat", [](const std::string&) {}, {}},
        {"nested",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "/empty/folder");
         },
         {"blog/2026/first post.htm", "css/site.css"}},
        {"a link loop and a link out of the tree",
         [](const std::string& root) {
             std::filesystem::create_directory_symlink("..", root + "/blog/loop");
             std::filesystem::create_directory_symlink("/usr", root + "/css/usr");
         },
         {"blog/2026/first post.htm", "css/site.css"}},
        {"a link to a file and a FIFO at depth",
         [](const std::string& root) {
             std::filesystem::create_symlink("../index.htm", root + "/css/index-link.htm");
             ::mkfifo((root + "/blog/2026/pipe").c_str(), 0644);
         },
         {"blog/2026/first post.htm", "css/index-link.htm", "css/site.css"}},
        {"spaces and UTF-8 at depth, a file and a folder of one name",
         [](const std::string& root) {
             std::filesystem::create_directories(root + "/\xC3\xA9t\xC3\xA9 2026/x");
             WriteFile(root + "/\xC3\xA9t\xC3\xA9 2026/x/x", "x in x");
             WriteFile(root + "/blog/x", "x as a file");
         },
         {"blog/2026/first post.htm", "blog/x", "css/site.css", "\xC3\xA9t\xC3\xA9 2026/x/x"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_folder = MakeTempFolder();
        Put("index.htm", "home");
        if (std::string(c.what) != "flat") {
            Put("css/site.css", "body {}");
            Put("blog/2026/first post.htm", "hello");
        }
        c.build(m_folder);
        CChangeTracker tracker;
        Scan(tracker, true);
        std::vector<std::string> expected = c.toSend;
        expected.push_back("index.htm");
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(SortedNames(tracker.ToSend()), expected);
        EXPECT_TRUE(tracker.ToDelete().empty());
        EXPECT_TRUE(tracker.ScanProblems().empty());
        // A folder's files come together: the upload goes folder by folder.
        std::vector<std::string> folders;
        for (const FileEntry& entry : tracker.ToSend()) {
            const std::string folder = entry.m_strName.substr(0, entry.m_strName.rfind('/') + 1);
            if (folders.empty() || folders.back() != folder) {
                EXPECT_EQ(std::find(folders.begin(), folders.end(), folder), folders.end()) << folder;
                folders.push_back(folder);
            }
        }
        tracker.SetFolderAndRescan(""); // no state file for the next case
    }
}

// Switched off, the subfolders' records wait: neither gone nor dropped,
// so that switching back sends only what changed meanwhile.
TEST_F(SubfolderScanTest, SwitchingOffAndOnKeepsTheSubfoldersRecords)
{
    Put("index.htm");
    Put("img/logo.gif");
    Put("img/old.gif");
    {
        CChangeTracker tracker;
        tracker.SetSubfolders(true);
        tracker.SetFolderAndMarkUpToDate(m_folder);
        EXPECT_EQ(SortedNames(tracker.UpToDate()), (std::vector<std::string>{"img/logo.gif", "img/old.gif", "index.htm"}));
    }
    std::filesystem::remove(m_folder + "/img/old.gif");
    Put("img/new.gif");
    Put("top.htm");
    {
        CChangeTracker tracker;
        Scan(tracker, false);
        EXPECT_EQ(SortedNames(tracker.ToSend()), std::vector<std::string>{"top.htm"});
        EXPECT_TRUE(tracker.ToDelete().empty());
        // Set as Up to date and the end of a run keep them too.
        tracker.MarkAllUpToDate();
        tracker.PruneDeleted();
        EXPECT_EQ(SortedNames(tracker.UpToDate()),
                  (std::vector<std::string>{"img/logo.gif", "img/old.gif", "index.htm", "top.htm"}));
    }
    CChangeTracker tracker;
    Scan(tracker, true);
    EXPECT_EQ(SortedNames(tracker.ToSend()), std::vector<std::string>{"img/new.gif"});
    EXPECT_EQ(SortedNames(tracker.ToDelete()), std::vector<std::string>{"img/old.gif"});
}

// A folder that cannot be read says so, and its files are neither sent
// nor taken for gone; one that vanished has lost its files for good.
TEST_F(SubfolderScanTest, AnUnreadableFolderIsReportedAndItsRecordsKept)
{
    Put("index.htm");
    Put("private/secret.htm");
    Put("gone/page.htm");
    {
        CChangeTracker tracker;
        tracker.SetSubfolders(true);
        tracker.SetFolderAndMarkUpToDate(m_folder);
    }
    std::filesystem::remove_all(m_folder + "/gone");
    Put("private/new.htm");
    CFolderModes modes;
    modes.Set(m_folder + "/private", 0);
    bool refused = false;
    std::vector<std::string> toSend, toDelete, problems;
    std::string summary;
    RunBoundByModes([&] {
        refused = IsRefused(m_folder + "/private");
        CChangeTracker tracker;
        Scan(tracker, true);
        toSend = SortedNames(tracker.ToSend());
        toDelete = SortedNames(tracker.ToDelete());
        summary = FormatChangeSummary(m_folder, tracker);
    });
    if (!refused)
        GTEST_SKIP() << "a folder's mode does not keep this process out";
    EXPECT_EQ(toSend, std::vector<std::string>{});
    EXPECT_EQ(toDelete, std::vector<std::string>{"gone/page.htm"});
    EXPECT_EQ(summary.substr(0, summary.find("\r\n\r\n")),
              "Folder " + m_folder + " 0 files to send (0 bytes)\r\nWarning: folder private not read: Permission denied");
}

// The rules of .tolvarkignore hold with subfolders on and off; the file
// itself is never sent; a line the rules cannot use is shown, never
// guessed at.
TEST_F(SubfolderScanTest, TheIgnoreFileKeepsFilesAndFoldersOut)
{
    Put("index.htm");
    Put("logo.psd");
    Put("keep.psd");
    Put("notes.txt");
    Put("drafts/next.htm");
    Put("img/notes.txt");
    Put("img/logo.gif");
    Put(".tolvarkignore", "# not for the site\n*.psd\n!keep.psd\ndrafts/\n/notes.txt\n[oops\n");
    for (const bool subfolders : {false, true}) {
        SCOPED_TRACE(subfolders ? "subfolders" : "the folder alone");
        CChangeTracker tracker;
        Scan(tracker, subfolders);
        EXPECT_EQ(SortedNames(tracker.ToSend()),
                  subfolders ? (std::vector<std::string>{"img/logo.gif", "img/notes.txt", "index.htm", "keep.psd"})
                             : (std::vector<std::string>{"index.htm", "keep.psd"}));
        ASSERT_EQ(tracker.ScanProblems().size(), 1u);
        EXPECT_EQ(tracker.ScanProblems()[0], ".tolvarkignore line 6: \"[oops\": no closing ]");
        const std::string summary = FormatChangeSummary(m_folder, tracker);
        EXPECT_NE(summary.find("\r\nWarning: .tolvarkignore line 6: \"[oops\": no closing ]\r\n"), std::string::npos) << summary;
        tracker.SetFolderAndRescan("");
    }
}

// Without its rules the scan would offer files they keep out.
TEST_F(SubfolderScanTest, AnIgnoreFileThatCannotBeReadHoldsTheScanBack)
{
    Put("index.htm");
    ASSERT_EQ(::mkfifo((m_folder + "/.tolvarkignore").c_str(), 0644), 0);
    CChangeTracker tracker;
    Scan(tracker, true);
    EXPECT_TRUE(tracker.ToSend().empty());
    ASSERT_EQ(tracker.ScanProblems().size(), 1u);
    EXPECT_EQ(tracker.ScanProblems()[0].rfind(".tolvarkignore", 0), 0u) << tracker.ScanProblems()[0];
}

} // namespace

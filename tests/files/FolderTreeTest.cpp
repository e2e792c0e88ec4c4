/*
 * Tests of ListFolderTree, which walks a folder tree and calls a FolderTreeVisitor: enterFolder
 * for each folder it could go into, onFile for each file with a path relative to the root, its
 * size and its last write time, and onUnreadableFolder for a folder it could not read, with the
 * errno. Walk records every callback into a WalkLog, in order. LayOut builds a tree from Entry
 * descriptions next to an "outside" folder, so links can point into or out of the tree.
 * Parameterised cases check which files are reported, and the other tests cover order, refused and
 * unreadable folders, odd roots, folders that vanish mid-walk, and a bind-mount loop seen from a
 * child with its own mount namespace.
 */
#include <gtest/gtest.h>
#include <dirent.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "framework/files/FolderListing.h"
#include "framework/files/FolderTree.h"
#include "tests/files/BoundByModes.h"
#include "tests/files/ChildProcess.h"
#include "tests/support/TestFiles.h"

namespace {

// A fixed file time in seconds; cases add small offsets so each file's time tells it apart.
constexpr std::int64_t kTime = 1'600'000'000;

// The defaulted comparison lets lists be sorted and compared whole; operator<< makes gtest print
// readable values.
struct SeenFile {
    std::string path;
    std::uint64_t size;
    std::int64_t time;
    auto operator<=>(const SeenFile&) const = default;
};

std::ostream& operator<<(std::ostream& out, const SeenFile& file)
{
    return out << '"' << file.path << "\" " << file.size << " bytes at " << file.time;
}

struct Unreadable {
    std::string folder;
    int error;
    auto operator<=>(const Unreadable&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Unreadable& report)
{
    return out << '"' << report.folder << "\": " << std::strerror(report.error);
}

// Everything one walk said, in the order it said it.
struct WalkLog {
    // The value ListFolderTree returned.
    bool listed = false;
    std::vector<SeenFile> files;
    std::vector<std::string> asked; // enterFolder
    std::vector<Unreadable> unreadable;
    std::vector<std::string> events; // "enter a/b", "file a/b/c", "unreadable a"

    // The sorted copies compare results where the walk's own order depends on how the file system
    // lists a folder.
    std::vector<SeenFile> SortedFiles() const
    {
        std::vector<SeenFile> sorted = files;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::vector<std::string> SortedAsked() const
    {
        std::vector<std::string> sorted = asked;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
    std::vector<Unreadable> SortedUnreadable() const
    {
        std::vector<Unreadable> sorted = unreadable;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

// decide answers enterFolder and may change the tree meanwhile; left empty,
// every folder is entered.
WalkLog Walk(const std::string& root, const std::function<bool(std::string_view)>& decide = {})
{
    WalkLog log;
    FolderTreeVisitor visitor;
    visitor.enterFolder = [&](std::string_view folder) {
        log.asked.emplace_back(folder);
        log.events.push_back("enter " + std::string(folder));
        // The enter event is logged before decide runs, so a tree change made inside decide comes
        // after it in the log.
        return decide ? decide(folder) : true;
    };
    visitor.onFile = [&](const FolderTreeFile& file) {
        log.files.push_back({std::string(file.path), file.size, file.lastWriteTime});
        log.events.push_back("file " + std::string(file.path));
    };
    visitor.onUnreadableFolder = [&](std::string_view folder, int error) {
        log.unreadable.push_back({std::string(folder), error});
        log.events.push_back("unreadable " + std::string(folder));
    };
    log.listed = ListFolderTree(root, visitor);
    return log;
}

// One entry of a tree a test lays out. A path is relative to the tree's
// root, or with "$OUT/" in front to a folder beside the tree; a link's
// target is written as it is, with "$OUT" and "$ROOT" in front standing for
// those folders.
struct Entry {
    enum Kind { kFile, kFolder, kLink, kFifo, kSocket } kind;
    std::string path;
    std::uint64_t size = 0;
    std::int64_t time = 0;
    std::string target;
};

Entry File(std::string path, std::uint64_t size, std::int64_t time)
{
    return {Entry::kFile, std::move(path), size, time, {}};
}
Entry Folder(std::string path)
{
    return {Entry::kFolder, std::move(path), 0, 0, {}};
}
Entry Link(std::string path, std::string target)
{
    return {Entry::kLink, std::move(path), 0, 0, std::move(target)};
}
Entry Fifo(std::string path)
{
    return {Entry::kFifo, std::move(path), 0, 0, {}};
}
Entry Socket(std::string path)
{
    return {Entry::kSocket, std::move(path), 0, 0, {}};
}

struct Layout {
    std::string root;
    std::string outside;
};

// The tree goes in <base>/tree and the outside folder in <base>/outside. A path with neither
// prefix is put under the root; a link target with neither prefix is kept as written, so a
// relative one resolves from the link's folder.
Layout LayOut(const std::vector<Entry>& entries)
{
    const std::string base = MakeTempFolder();
    const Layout layout{base + "/tree", base + "/outside"};
    std::filesystem::create_directories(layout.root);
    std::filesystem::create_directories(layout.outside);
    auto expand = [&](const std::string& text, bool inTree) {
        // "$OUT/folder" becomes "<base>/outside/folder"; "$ROOT" alone becomes the root itself.
        if (text.starts_with("$OUT"))
            return layout.outside + text.substr(4);
        if (text.starts_with("$ROOT"))
            return layout.root + text.substr(5);
        return inTree ? layout.root + "/" + text : text;
    };
    for (const Entry& entry : entries) {
        const std::string path = expand(entry.path, true);
        // Each entry's parent folders are made first, so entries may be listed in any order.
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        bool made = true;
        switch (entry.kind) {
        case Entry::kFile:
            // Over 1 MiB the file is made sparse, so the 5'000'000'000-byte case takes no real
            // space.
            if (entry.size > (1u << 20))
                MakeSparseFile(path, entry.size);
            else
                WriteFile(path, std::string(entry.size, 'x'));
            SetFileTime(path, entry.time);
            break;
        case Entry::kFolder:
            std::filesystem::create_directories(path);
            break;
        case Entry::kLink:
            made = ::symlink(expand(entry.target, false).c_str(), path.c_str()) == 0;
            break;
        case Entry::kFifo:
            made = ::mkfifo(path.c_str(), 0600) == 0;
            break;
        case Entry::kSocket:
            // mknod with S_IFSOCK makes a socket node without binding one.
            made = ::mknod(path.c_str(), S_IFSOCK | 0600, 0) == 0;
            break;
        }
        // errno is still the one left by the call that failed.
        if (!made)
            throw std::runtime_error("cannot make " + path + ": " + std::strerror(errno));
    }
    return layout;
}

struct LayoutCase {
    const char* name;
    std::vector<Entry> entries;
    std::vector<SeenFile> expected;
};

// Each name becomes the test's suffix, so names use letters only. Flat covers names starting with
// dots, a size beyond 32 bits and a negative time. The cases show what the walk is expected to do:
// links to folders are never followed, a link to a regular file is reported under the link's path
// with the target's size and time, and broken links, loops, FIFOs, sockets and devices are skipped
// silently.
std::vector<LayoutCase> LayoutCases()
{
    return {
        {"Flat",
         {File("index.htm", 5, kTime), File("empty", 0, kTime + 1), File(".hidden", 3, kTime + 2),
          File("..dots", 4, kTime + 3), File("big.bin", 5'000'000'000, 4'102'444'800), File("old.htm", 2, -86'400)},
         {{"index.htm", 5, kTime},
          {"empty", 0, kTime + 1},
          {".hidden", 3, kTime + 2},
          {"..dots", 4, kTime + 3},
          {"big.bin", 5'000'000'000, 4'102'444'800},
          {"old.htm", 2, -86'400}}},
        {"ThreeLevels",
         {File("a.htm", 1, kTime), File("one/b.htm", 2, kTime + 10), File("one/two/c.htm", 3, kTime + 20),
          File("one/two/three/d.htm", 4, kTime + 30), File("one/two/three/e.htm", 5, kTime + 31),
          Folder("one/empty"), Folder("one/two/three/empty"), File("other/f.htm", 6, kTime + 40)},
         {{"a.htm", 1, kTime},
          {"one/b.htm", 2, kTime + 10},
          {"one/two/c.htm", 3, kTime + 20},
          {"one/two/three/d.htm", 4, kTime + 30},
          {"one/two/three/e.htm", 5, kTime + 31},
          {"other/f.htm", 6, kTime + 40}}},
        {"LinksToAncestors",
         {File("top.htm", 1, kTime), File("a/b/deep.htm", 2, kTime + 1), Link("a/b/up", "../.."),
          Link("a/b/parent", ".."), Link("a/self", "."), Link("a/b/absolute", "$ROOT")},
         {{"top.htm", 1, kTime}, {"a/b/deep.htm", 2, kTime + 1}}},
        {"LinksToAFolderOutside",
         {File("in.htm", 1, kTime), File("$OUT/folder/secret.htm", 9, kTime + 1), Link("sub/out", "$OUT/folder"),
          Link("relative-out", "../outside/folder")},
         {{"in.htm", 1, kTime}}},
        {"LinkToAFolderInside",
         {File("real/page.htm", 3, kTime), Link("alias", "real"), Link("deep/alias", "../real")},
         {{"real/page.htm", 3, kTime}}},
        {"LinksToFiles",
         {File("real.bin", 7, kTime), Link("a/b/link.bin", "../../real.bin"), File("$OUT/file.bin", 11, kTime + 5),
          Link("a/out.bin", "$OUT/file.bin"), Link("chain.bin", "a/b/link.bin")},
         {{"real.bin", 7, kTime},
          {"a/b/link.bin", 7, kTime},
          {"a/out.bin", 11, kTime + 5},
          {"chain.bin", 7, kTime}}},
        {"BrokenLinks",
         {File("a/ok.htm", 1, kTime), Link("a/b/missing", "missing"), Link("dangling", "$OUT/nothing"),
          Link("a/loop1", "loop2"), Link("a/loop2", "loop1"), Link("a/b/through-a-file", "../ok.htm/x")},
         {{"a/ok.htm", 1, kTime}}},
        {"FifosSocketsAndDevicesAtDepth",
         {File("a/b/page.htm", 1, kTime), Fifo("a/b/fifo"), Socket("a/b/socket"), Link("a/b/null", "/dev/null"),
          Link("a/fifo-link", "b/fifo"), Link("a/socket-link", "b/socket"), Fifo("top-fifo")},
         {{"a/b/page.htm", 1, kTime}}},
        {"SpacesAndUtf8AtDepth",
         {File("dir with spaces/file name.htm", 1, kTime), File("ünïcødé/日本語/ファイル 1.txt", 2, kTime + 1),
          File(" lead/trail ", 3, kTime + 2), File("a/b c/d\te.htm", 4, kTime + 3), File("a/back\\slash", 5, kTime + 4)},
         {{"dir with spaces/file name.htm", 1, kTime},
          {"ünïcødé/日本語/ファイル 1.txt", 2, kTime + 1},
          {" lead/trail ", 3, kTime + 2},
          {"a/b c/d\te.htm", 4, kTime + 3},
          {"a/back\\slash", 5, kTime + 4}}},
        {"AFileAndAFolderOfOneName",
         {File("a/x", 3, kTime), File("b/x/y", 4, kTime + 1), File("b/x/x", 5, kTime + 2)},
         {{"a/x", 3, kTime}, {"b/x/y", 4, kTime + 1}, {"b/x/x", 5, kTime + 2}}},
        {"OnlyEmptyFolders", {Folder("nothing/here"), Folder("nor/here")}, {}},
    };
}

class FolderTreeLayoutTest : public ::testing::TestWithParam<LayoutCase> {};

// Compared sorted, because within a folder files come in listing order.
TEST_P(FolderTreeLayoutTest, ReportsEachFileOnceWithItsPathSizeAndTime)
{
    const Layout layout = LayOut(GetParam().entries);
    const WalkLog log = Walk(layout.root);
    EXPECT_TRUE(log.listed);
    std::vector<SeenFile> expected = GetParam().expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(log.SortedFiles(), expected);
    EXPECT_EQ(log.unreadable, std::vector<Unreadable>{});
}

INSTANTIATE_TEST_SUITE_P(FolderTree, FolderTreeLayoutTest, ::testing::ValuesIn(LayoutCases()),
                         [](const ::testing::TestParamInfo<LayoutCase>& info) { return std::string(info.param.name); });

// "a/b/c" gives "a/b" and "c" gives "", which is the root's name in the walk's paths.
std::string ParentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The regular files of the folder, in the order the file system lists them.
std::vector<std::string> FilesInListingOrder(const std::string& folder)
{
    std::vector<std::string> names;
    DIR* dir = ::opendir(folder.c_str());
    EXPECT_NE(dir, nullptr) << folder;
    while (const dirent* entry = dir ? ::readdir(dir) : nullptr)
        if (entry->d_type == DT_REG)
            names.emplace_back(entry->d_name);
    if (dir)
        ::closedir(dir);
    return names;
}

// The layout holds 6 root files and 6 folders, each with 4 files and 4 subfolders of 3 files: 102
// files in 31 folders counting the root.
TEST(FolderTreeOrderTest, WalksDepthFirstWithEachFoldersFilesTogetherInListingOrder)
{
    // Enough files and folders side by side that a listing mixes them.
    std::vector<Entry> entries;
    std::set<std::string> folders{""};
    for (int i = 0; i < 6; ++i) {
        entries.push_back(File("r" + std::to_string(i), 1, kTime));
        const std::string folder = "f" + std::to_string(i);
        folders.insert(folder);
        for (int j = 0; j < 4; ++j) {
            entries.push_back(File(folder + "/g" + std::to_string(j), 2, kTime));
            const std::string subfolder = folder + "/s" + std::to_string(j);
            folders.insert(subfolder);
            for (int k = 0; k < 3; ++k)
                entries.push_back(File(subfolder + "/h" + std::to_string(k), 3, kTime));
        }
    }
    const Layout layout = LayOut(entries);
    const WalkLog log = Walk(layout.root);
    ASSERT_TRUE(log.listed);
    ASSERT_EQ(log.files.size(), entries.size());

    // The folders being walked, root first; a folder leaves it for good.
    std::vector<std::string> open{""};
    std::set<std::string> hasEnteredSubfolder;
    std::map<std::string, std::vector<std::string>> namesByFolder;
    for (const std::string& event : log.events) {
        SCOPED_TRACE(event);
        if (event.starts_with("enter ")) {
            const std::string folder = event.substr(6);
            const std::string parent = ParentOf(folder);
            while (!open.empty() && open.back() != parent)
                open.pop_back();
            ASSERT_FALSE(open.empty()) << "entered after its parent was done";
            // Once a folder has had a subfolder entered, none of its own files may follow.
            hasEnteredSubfolder.insert(parent);
            open.push_back(folder);
        } else {
            ASSERT_TRUE(event.starts_with("file "));
            const std::string path = event.substr(5);
            const std::string folder = ParentOf(path);
            ASSERT_EQ(open.back(), folder) << "a file apart from its folder's other files";
            ASSERT_FALSE(hasEnteredSubfolder.count(folder)) << "a file after a subfolder of its folder";
            // A root file has no "folder/" prefix to strip, so it starts at 0.
            namesByFolder[folder].push_back(path.substr(folder.empty() ? 0 : folder.size() + 1));
        }
    }
    // Asked as a set: if it has as many names as the list, no folder was asked about twice. The
    // root is never asked, so "" is added before comparing.
    std::set<std::string> asked(log.asked.begin(), log.asked.end());
    EXPECT_EQ(log.asked.size(), asked.size()) << "a folder asked about twice";
    asked.insert("");
    EXPECT_EQ(asked, folders);

    // The files of each folder must come in exactly the order readdir lists them.
    for (const std::string& folder : folders)
        EXPECT_EQ(namesByFolder[folder], FilesInListingOrder(layout.root + "/" + folder)) << "in \"" << folder << '"';
}

TEST(FolderTreeEnterTest, AFolderRefusedIsNeitherReportedNorRead)
{
    const Layout layout = LayOut({File("top.htm", 1, kTime), File("keep/a.htm", 2, kTime + 1),
                                  File("keep/deeper/e.htm", 3, kTime + 2), File("skip/b.htm", 4, kTime + 3),
                                  File("skip/inner/c.htm", 5, kTime + 4), File("keep/skip/d.htm", 6, kTime + 5)});
    // Were the refused folders opened all the same, they would be reported
    // as unreadable.
    CFolderModes modes;
    // Mode 0 makes opening the refused folders fail, so opening one anyway would show up as an
    // unreadable report.
    modes.Set(layout.root + "/skip", 0);
    modes.Set(layout.root + "/keep/skip", 0);
    auto decide = [](std::string_view folder) {
        return folder != "skip" && !folder.ends_with("/skip");
    };
    WalkLog log;
    // When RunBoundByModes returns false, the walk runs again without the modes, since decide
    // alone still decides what is asked.
    if (!RunBoundByModes([&] { log = Walk(layout.root, decide); }))
        log = Walk(layout.root, decide);

    EXPECT_TRUE(log.listed);
    EXPECT_EQ(log.SortedFiles(),
              (std::vector<SeenFile>{{"keep/a.htm", 2, kTime + 1}, {"keep/deeper/e.htm", 3, kTime + 2},
                                     {"top.htm", 1, kTime}}));
    // A refused folder is itself asked about, but its subfolders (skip/inner) never are.
    EXPECT_EQ(log.SortedAsked(), (std::vector<std::string>{"keep", "keep/deeper", "keep/skip", "skip"}));
    EXPECT_EQ(log.unreadable, std::vector<Unreadable>{});
}

TEST(FolderTreeUnreadableTest, ReportsTheFolderAndWalksOn)
{
    const Layout layout = LayOut({File("top.htm", 1, kTime), File("a/open.htm", 2, kTime + 1),
                                  File("a/locked/hidden.htm", 3, kTime + 2), File("a/locked/sub/deeper.htm", 4, kTime),
                                  File("b/c.htm", 5, kTime + 3), File("b/listonly/unseen.htm", 6, kTime),
                                  File("b/listonly/sub/unseen.htm", 7, kTime), File("z/last.htm", 8, kTime + 4)});
    CFolderModes modes;
    modes.Set(layout.root + "/a/locked", 0);
    // The third report, b/listonly/sub, shows the walk still lists such a folder and reports each
    // subfolder it could not look at.
    modes.Set(layout.root + "/b/listonly", 0400); // listed, but its entries cannot be looked at
    bool refused = false;
    WalkLog log;
    RunBoundByModes([&] {
        // IsRefused tells whether mode 0 keeps this process out at all; for a process that passes
        // every check the test is skipped.
        refused = IsRefused(layout.root + "/a/locked");
        log = Walk(layout.root);
    });
    if (!refused)
        GTEST_SKIP() << "a folder's mode does not keep this process out";

    EXPECT_TRUE(log.listed);
    EXPECT_EQ(log.SortedFiles(), (std::vector<SeenFile>{{"a/open.htm", 2, kTime + 1},
                                                        {"b/c.htm", 5, kTime + 3},
                                                        {"top.htm", 1, kTime},
                                                        {"z/last.htm", 8, kTime + 4}}));
    EXPECT_EQ(log.SortedUnreadable(),
              (std::vector<Unreadable>{{"a/locked", EACCES}, {"b/listonly", EACCES}, {"b/listonly/sub", EACCES}}));
    // "a" and "b" each hold one: whichever comes first, the other follows.
    const auto first = std::find_if(log.events.begin(), log.events.end(),
                                    [](const std::string& event) { return event.starts_with("unreadable "); });
    ASSERT_NE(first, log.events.end());
    EXPECT_TRUE(std::any_of(first, log.events.end(),
                            [](const std::string& event) { return event.starts_with("file "); }));
}

TEST(FolderTreeRootTest, FailsWithoutAReportWhenTheRootIsNoFolder)
{
    const Layout layout = LayOut({File("file.htm", 1, kTime), Link("broken", "missing"), Link("to-file", "file.htm")});
    // "file.htm/below" goes through a file, so the path cannot resolve to a folder.
    for (const char* root : {"missing", "file.htm", "broken", "to-file", "file.htm/below"}) {
        SCOPED_TRACE(root);
        const WalkLog log = Walk(layout.root + "/" + root);
        EXPECT_FALSE(log.listed);
        // No callback at all: a root that is no folder only makes ListFolderTree return false.
        EXPECT_EQ(log.events, std::vector<std::string>{});
    }
}

TEST(FolderTreeRootTest, FollowsARootThatIsALink)
{
    const Layout layout = LayOut({File("$OUT/site/page.htm", 4, kTime), File("$OUT/site/img/logo.gif", 9, kTime + 1),
                                  Link("site", "$OUT/site")});
    // Through a linked root, paths are relative to the link, as if it were the folder.
    const WalkLog log = Walk(layout.root + "/site");
    EXPECT_TRUE(log.listed);
    EXPECT_EQ(log.SortedFiles(), (std::vector<SeenFile>{{"img/logo.gif", 9, kTime + 1}, {"page.htm", 4, kTime}}));
    EXPECT_EQ(log.unreadable, std::vector<Unreadable>{});
}

TEST(FolderTreeRootTest, ReportsARootThatCannotBeRead)
{
    // A root with mode 0 fails as a whole, yet is reported as "" before false is returned; one
    // with 0400 is listed, but its entries cannot be looked at.
    const struct {
        const char* name;
        mode_t mode;
        bool listed;
        std::vector<Unreadable> unreadable;
    } cases[] = {
        {"locked", 0, false, {{"", EACCES}}},
        // Opened, but nothing in it can be looked at.
        {"listonly", 0400, true, {{"", EACCES}, {"sub", EACCES}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout layout = LayOut({File("page.htm", 1, kTime), File("sub/page.htm", 2, kTime)});
        CFolderModes modes;
        modes.Set(layout.root, c.mode);
        modes.Set(layout.root + "/sub", 0); // a mode that bites shows up here too
        bool refused = false;
        WalkLog log;
        RunBoundByModes([&] {
            refused = IsRefused(layout.root + "/sub");
            log = Walk(layout.root);
        });
        if (!refused)
            GTEST_SKIP() << "a folder's mode does not keep this process out";
        EXPECT_EQ(log.listed, c.listed);
        EXPECT_EQ(log.files, std::vector<SeenFile>{});
        EXPECT_EQ(log.SortedUnreadable(), c.unreadable);
    }
}

struct VanishCase {
    const char* name;
    // Puts something else in place of the removed folder, or nothing.
    std::function<void(const Layout& layout, const std::string& folder)> replace;
};

TEST(FolderTreeVanishTest, AFolderGoneBeforeItIsOpenedHasNoFilesAndNoError)
{
    const VanishCase cases[] = {
        {"removed", {}},
        {"a file now", [](const Layout&, const std::string& folder) { WriteFile(folder, "now a file"); }},
        {"a FIFO now", [](const Layout&, const std::string& folder) { ASSERT_EQ(::mkfifo(folder.c_str(), 0600), 0); }},
        {"a link to a folder now",
         [](const Layout& layout, const std::string& folder) {
             ASSERT_EQ(::symlink((layout.outside + "/folder").c_str(), folder.c_str()), 0);
         }},
    };
    for (const VanishCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Layout layout = LayOut({File("p/f.htm", 1, kTime), File("p/sub/g.htm", 2, kTime + 1),
                                      File("q/f.htm", 3, kTime + 2), File("q/sub/g.htm", 4, kTime + 3),
                                      File("$OUT/folder/x.htm", 5, kTime + 4)});
        // Both were listed before either is entered; entering the first
        // takes the other away.
        std::string first;
        // decide runs first for whichever of p and q the walk enters first; by then both have been
        // listed, and it removes the other.
        const WalkLog log = Walk(layout.root, [&](std::string_view folder) {
            if (first.empty()) {
                first = folder;
                const std::string other = layout.root + (first == "p" ? "/q" : "/p");
                std::filesystem::remove_all(other);
                if (c.replace)
                    c.replace(layout, other);
            }
            return true;
        });
        ASSERT_TRUE(first == "p" || first == "q") << first;
        EXPECT_TRUE(log.listed);
        const std::vector<SeenFile> expected =
            first == "p" ? std::vector<SeenFile>{{"p/f.htm", 1, kTime}, {"p/sub/g.htm", 2, kTime + 1}}
                         : std::vector<SeenFile>{{"q/f.htm", 3, kTime + 2}, {"q/sub/g.htm", 4, kTime + 3}};
        EXPECT_EQ(log.SortedFiles(), expected);
        const std::string other = first == "p" ? "q" : "p";
        // The vanished folder was still asked about, but its sub never was, and nothing in a
        // replacement, not even the linked outside folder, was reported.
        std::vector<std::string> asked{"p", "q", first + "/sub"};
        std::sort(asked.begin(), asked.end());
        EXPECT_EQ(log.SortedAsked(), asked) << "vanished: " << other;
        EXPECT_EQ(log.unreadable, std::vector<Unreadable>{});
    }
}

// The walk's findings as text, sorted, to send from a child process.
std::string Describe(const WalkLog& log)
{
    std::string text;
    for (const SeenFile& file : log.SortedFiles())
        text += file.path + " " + std::to_string(file.size) + " " + std::to_string(file.time) + "\n";
    for (const Unreadable& report : log.SortedUnreadable())
        text += "unreadable " + report.folder + " " + std::to_string(report.error) + "\n";
    return text;
}

// Binding the root onto a/again lets the walk reach the root a second time; a/again must be
// reported with ELOOP, and nothing in it reported again.
TEST(FolderTreeMountTest, ReportsAFolderReachedAgainThroughABindMountAsALoop)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a bind mount needs root";
    const Layout layout = LayOut({File("top.htm", 1, kTime), File("a/page.htm", 2, kTime + 1), Folder("a/again")});
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // An exit code the child uses to say it could not set up the mount.
    constexpr int kNoMount = 77;
    // The mount lives in the child's own mount namespace: nothing else
    // sees it, and it goes with the child.
    const std::optional<int> code = RunChildWithin(60, [&] {
        ::close(report[0]);
        // unshare gives the child its own mount namespace; making "/" private, recursively, keeps
        // the bind mount from reaching other namespaces.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || ::mount(layout.root.c_str(), (layout.root + "/a/again").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return kNoMount;
        const std::string text = Describe(Walk(layout.root));
        // Exit 0 only when the whole text went out in one write.
        return ::write(report[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1;
    });
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(got));
    ::close(report[0]);
    ASSERT_TRUE(code.has_value()) << "the walk did not end";
    if (*code == kNoMount)
        GTEST_SKIP() << "no mount namespace of its own for a child here";
    ASSERT_EQ(*code, 0);
    // Sorted output: the two files once each, then a/again reported with ELOOP.
    EXPECT_EQ(text, "a/page.htm 2 " + std::to_string(kTime + 1) + "\ntop.htm 1 " + std::to_string(kTime)
                        + "\nunreadable a/again " + std::to_string(ELOOP) + "\n");
}

} // namespace

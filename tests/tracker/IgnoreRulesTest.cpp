/*
 * Checks CIgnoreRules, the parser and matcher for the page folder's ignore file, against a table
 * of rule texts, paths and expected answers that AgreesWithGit also runs through git check-ignore.
 * Further tests make a walk that enters only kept folders agree with IsIgnored, and check the
 * numbered problem list for lines the parser leaves aside along with its summary text. They also
 * load the file from disk in the forms it may take: missing, a link, a FIFO, a folder, a dangling
 * or looping link, or unreadable. GitCheck owns a scratch repository, rewrites its .gitignore and
 * the tested path for each case, and runs git in a child process with system and global config
 * turned off.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "tests/files/ChildProcess.h"
#include "tests/support/TestFiles.h"
#include "tracker/IgnoreRules.h"

namespace {

namespace fs = std::filesystem;
using namespace std::literals;

// These read as the isFolder column of the table, so each case states plainly whether the path is
// a file or a folder.
constexpr bool file = false;
constexpr bool folder = true;

// One row holds the whole rule text, the path relative to the page folder with "/" between names,
// its kind, and the expected answer.
struct MatchCase {
    const char* rules;
    const char* path;
    bool isFolder;
    bool ignored;
};

// Every case's answer is also git's (IgnoreRulesTest.AgreesWithGit), except
// for the ignore file itself, which git does not know of.
const MatchCase kCases[] = {
    // Nothing to match.
    {"", "a.htm", file, false},
    {"\n\n\n", "a.htm", file, false},
    {"   \n", "   ", file, false},

    // Comments, and escapes that make a pattern of what would be one.
    {"# a.htm\na.htm", "a.htm", file, true},
    {"#a.htm", "#a.htm", file, false},
    {"\\#a.htm", "#a.htm", file, true},
    {" #a.htm", " #a.htm", file, true},
    {"\\!keep.htm", "!keep.htm", file, true},
    {"!keep.htm", "!keep.htm", file, false},

    // Trailing spaces go unless escaped; a tab stays.
    {"a.htm   ", "a.htm", file, true},
    {"a.htm   ", "a.htm   ", file, false},
    {"a.htm\\ ", "a.htm ", file, true},
    {"a.htm\\ ", "a.htm", file, false},
    {"a.htm\\  \\ ", "a.htm   ", file, true},
    {"a.htm\t", "a.htm", file, false},
    {"a.htm\t", "a.htm\t", file, true},

    // Lines saved on Windows, and a byte order mark.
    {"a.htm\r\nb.htm\r\n", "a.htm", file, true},
    {"a.htm\r\nb.htm\r\n", "b.htm", file, true},
    {"a.htm \r\n", "a.htm", file, true},
    {"a.htm\r", "a.htm", file, true},
    {"a\rb.htm", "a\rb.htm", file, true},
    {"\xEF\xBB\xBF*.psd", "a.psd", file, true},

    // A name without "/" matches at any depth.
    {"*.psd", "a.psd", file, true},
    {"*.psd", "img/deep/a.psd", file, true},
    {"*.psd", "a.psd.bak", file, false},
    {"*.psd", "a.PSD", file, false},
    {"notes.txt", "sub/deep/notes.txt", file, true},
    {"*.htm", "old.htm/page.gif", file, true},

    // A "/" at the start or in the middle anchors at the page folder.
    {"/notes.txt", "notes.txt", file, true},
    {"/notes.txt", "sub/notes.txt", file, false},
    {"doc/frotz", "doc/frotz", file, true},
    {"doc/frotz/", "doc/frotz", folder, true},
    {"doc/frotz/", "doc/frotz", file, false},
    {"doc/frotz/", "a/doc/frotz", folder, false},
    {"doc/*.htm", "doc/a.htm", file, true},
    {"doc/*.htm", "x/doc/a.htm", file, false},
    {"doc/*.htm", "doc/sub/a.htm", file, false},

    // A trailing "/" means folders only, at any depth, and all inside.
    {"drafts/", "drafts", folder, true},
    {"drafts/", "drafts", file, false},
    {"drafts/", "sub/drafts", folder, true},
    {"drafts/", "drafts/a.htm", file, true},
    {"drafts/", "sub/drafts/deep/a.htm", file, true},

    // "!": the last matching line decides...
    {"*.psd\n!keep.psd", "keep.psd", file, false},
    {"*.psd\n!keep.psd", "other.psd", file, true},
    {"!keep.psd\n*.psd", "keep.psd", file, true},
    {"*.d\n!keep.d/", "keep.d", folder, false},
    {"*.d\n!keep.d/", "keep.d", file, true},
    // ...but nothing comes back from inside a folder that stays out.
    {"drafts/\n!drafts/keep.htm", "drafts/keep.htm", file, true},
    {"drafts/\n!keep.htm", "drafts/keep.htm", file, true},
    {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo", folder, false},
    {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/bar/a.htm", file, false},
    {"/*\n!/foo\n/foo/*\n!/foo/bar", "foo/baz", file, true},
    {"/*\n!/foo\n/foo/*\n!/foo/bar", "top.htm", file, true},

    // "*" and "?" stay within a folder name.
    {"a?c", "abc", file, true},
    {"a?c", "ac", file, false},
    {"/a?b", "a/b", file, false},
    {"/a*b", "a/b", file, false},
    {"/a*b", "axyzb", file, true},
    {"foo/*", "foo/a", file, true},
    {"foo/*", "foo/a/b", file, true}, // foo/a, a folder, stays out
    {"foo/*", "foo", folder, false},
    {"foo/*\n!foo/a/", "foo/a/b", file, false},
    {"foo/**\n!foo/a/", "foo/a/b", file, true},

    // "**".
    {"**/foo", "foo", file, true},
    {"**/foo", "a/b/foo", file, true},
    {"**/foo", "a/foo/x.htm", file, true},
    {"**/foo/bar", "foo/bar", file, true},
    {"**/foo/bar", "x/y/foo/bar", file, true},
    {"**/foo/bar", "foo/x/bar", file, false},
    {"abc/**", "abc/x", file, true},
    {"abc/**", "abc/x/y", file, true},
    {"abc/**", "abc", folder, false},
    {"abc/**", "x/abc/y", file, false},
    {"a/**/b", "a/b", file, true},
    {"a/**/b", "a/x/b", file, true},
    {"a/**/b", "a/x/y/b", file, true},
    {"a/**/b", "a/xb", file, false},
    {"/a**b", "axyb", file, true},
    {"/a**b", "a/x/b", file, false},
    {"/foo**/bar", "foox/y/bar", file, true},
    {"foo/a**", "foo/abc", file, true},
    {"foo***bar", "fooxbar", file, true},
    {"**", "a/b/c.htm", file, true},
    {"/**", "a", file, true},
    {"*", "a/b", file, true},
    {"**/", "a", folder, true},
    {"**/", "a", file, false},

    // Character classes: one byte each, never "/".
    {"[abc].htm", "b.htm", file, true},
    {"[abc].htm", "d.htm", file, false},
    {"[a-c].htm", "b.htm", file, true},
    {"[a-c].htm", "c.htm", file, true},
    {"[a-c].htm", "d.htm", file, false},
    {"[!a-c].htm", "d.htm", file, true},
    {"[!a-c].htm", "a.htm", file, false},
    {"[^a-c].htm", "d.htm", file, true},
    {"[]].htm", "].htm", file, true},
    {"[!]].htm", "].htm", file, false},
    {"[!]].htm", "a.htm", file, true},
    {"[a-].htm", "-.htm", file, true},
    {"[\\]]x", "]x", file, true},
    {"[[:digit:]]*", "7up.htm", file, true},
    {"[[:digit:]]*", "up.htm", file, false},
    {"[[:upper:]x]*", "Up", file, true},
    {"[[:upper:]x]*", "xu", file, true},
    {"[[:upper:]x]*", "up", file, false},
    {"[[:space:]]x", " x", file, true},
    {"[[:alpha]x", "px", file, true}, // no ":]": a set of "[:alph"
    {"[[:alpha]x", "bx", file, false},
    {"/a[/]b", "a/b", file, false},
    {"[é].htm", "é.htm", file, false},
    {"?.htm", "é.htm", file, false},
    {"??.htm", "é.htm", file, true},

    // "\" takes the next byte as it is.
    {"\\*.htm", "*.htm", file, true},
    {"\\*.htm", "a.htm", file, false},
    {"a\\?", "a?", file, true},
    {"a\\?", "ab", file, false},
    {"\\[abc]", "[abc]", file, true},
    {"\\[abc]", "a", file, false},
    {"a\\\\b", "a\\b", file, true},
    {"*\\.htm", "a.htm", file, true},

    // Spaces and UTF-8, byte for byte, case counting.
    {"my page.htm", "sub/my page.htm", file, true},
    {"/bilder/größe.jpg", "bilder/größe.jpg", file, true},
    {"größe*", "größe-2.jpg", file, true},
    {"Größe.jpg", "größe.jpg", file, false},
    {"*.JPG", "a.jpg", file, false},

    // Lines the rules leave aside.
    {"[abc", "[abc", file, false},
    {"[abc", "a", file, false},
    {"[[:foo:]]", "f", file, false},
    {"!", "x", file, false},
    {"*\n!", "x", file, true},
    {"foo\\", "foo", file, false},
    {"foo\\", "foo\\", file, false},
    {"/", "a", folder, false},
    {"!/", "a", folder, false},
    {"a//b", "a/b", file, false},
    {"./a.htm", "a.htm", file, false},

    // The ignore file itself: always out, and only at the top. A folder
    // in its place stays out too, with all it holds.
    {"", ".tolvarkignore", file, true},
    {"!.tolvarkignore", ".tolvarkignore", file, true},
    {"*\n!.tolvarkignore", ".tolvarkignore", file, true},
    {"", "sub/.tolvarkignore", file, false},
    {"", ".tolvarkignore", folder, true},
    {"", ".tolvarkignore/a.htm", file, true},
    {"!.tolvarkignore/\n!.tolvarkignore/a.htm", ".tolvarkignore/sub/a.htm", file, true},
    {"", "sub/.tolvarkignore/a.htm", file, false},
    {"", ".tolvarkignore.d/a.htm", file, false},
};

// Used in the failure messages of both MatchesAsGitDoes and AgreesWithGit, so a failing row can be
// found by its rules and path.
std::string Describe(const MatchCase& c)
{
    return "rules \"" + std::string(c.rules) + "\", " + (c.isFolder ? "folder" : "file") + " \"" + c.path + "\"";
}

TEST(IgnoreRulesTest, MatchesAsGitDoes)
{
    for (const MatchCase& c : kCases) {
        // Each row builds its own rules from its text alone, so rows cannot affect one another.
        const CIgnoreRules rules(c.rules);
        EXPECT_EQ(rules.IsIgnored(c.path, c.isFolder), c.ignored) << Describe(c);
    }
    // The page folder itself, which no pattern names.
    EXPECT_FALSE(CIgnoreRules("*\n**\n/").IsIgnored("", true));
}

TEST(IgnoreRulesTest, WithoutRulesOnlyTheIgnoreFileStaysOut)
{
    // Built with no text at all, as against the empty-text rows of the table.
    const CIgnoreRules none;
    EXPECT_TRUE(none.IsEmpty());
    EXPECT_TRUE(none.Problems().empty());
    EXPECT_FALSE(none.ReadFailed());
    // These names are near the ignore file's own name, or sit in a subfolder, yet none of them is
    // that file at the top.
    for (const char* path : {"a.htm", "sub", "sub/a.htm", ".hidden", ".tolvarkignore.bak", "sub/.tolvarkignore"}) {
        EXPECT_FALSE(none.IsIgnored(path, false)) << path;
        EXPECT_FALSE(none.IsIgnoredInKeptFolder(path, true)) << path;
    }
    EXPECT_TRUE(none.IsIgnored(".tolvarkignore", false));
    EXPECT_TRUE(none.IsIgnoredInKeptFolder(".tolvarkignore", false));
}

// A walk that asks about each entry of a folder it entered and enters only
// folders that were kept must keep exactly what IsIgnored keeps.
TEST(IgnoreRulesTest, AWalkThroughKeptFoldersSeesWhatIsIgnoredSays)
{
    struct Entry {
        std::string path;
        bool isFolder;
    };
    // Parents are listed before their children. The walk below depends on this, since it admits an
    // entry only when its parent is already in walked.
    const std::vector<Entry> tree = {
        {"index.htm", file},      {"a.psd", file},          {"keep.psd", file},          {"drafts", folder},
        {"drafts/x.htm", file},   {"drafts/keep.htm", file}, {"drafts/sub", folder},     {"drafts/sub/y.htm", file},
        {"foo", folder},          {"foo/a", folder},        {"foo/a/b", file},           {"foo/a/c.psd", file},
        {"foo/bar", folder},      {"foo/bar/z.htm", file},  {"img", folder},             {"img/logo.gif", file},
        {"img/old", folder},      {"img/old/logo.gif", file}, {".tolvarkignore", file},  {"doc", folder},
        {"doc/frotz", folder},    {"doc/frotz/a", file},    {"doc/x", folder},           {"doc/x/frotz", folder},
    };
    // Several sets try to bring back something inside a folder that stays out, which IsIgnored
    // must refuse and the walk never even asks about.
    const char* ruleSets[] = {
        "*.psd\n!keep.psd\ndrafts/\n!drafts/keep.htm",
        "/*\n!/foo\n/foo/*\n!/foo/bar",
        "foo/**\n!foo/a/\n!*.psd",
        "foo/*\n!foo/a/",
        "**/old\n!img/old/logo.gif\ndoc/frotz/",
        "*\n!*/\n!*.htm",
        "!drafts/\ndrafts/",
        "!.tolvarkignore/\n!.tolvarkignore/**",
    };
    // The same with a folder in the ignore file's place.
    const std::vector<Entry> folderInPlace = [&] {
        std::vector<Entry> entries = tree;
        // Removes the file entry named CIgnoreRules::fileName and adds a folder of that name with
        // contents, to check that a folder in that place stays out too.
        std::erase_if(entries, [](const Entry& entry) { return entry.path == CIgnoreRules::fileName; });
        entries.insert(entries.end(), {{".tolvarkignore", folder},
                                       {".tolvarkignore/a.htm", file},
                                       {".tolvarkignore/sub", folder},
                                       {".tolvarkignore/sub/b.htm", file}});
        return entries;
    }();
    for (const std::vector<Entry>* walkedTree : {&tree, &folderInPlace}) {
        for (const char* text : ruleSets) {
            SCOPED_TRACE(text);
            const CIgnoreRules rules(text);
            std::set<std::string> walked;
            for (const Entry& entry : *walkedTree) {
                const std::size_t slash = entry.path.rfind('/');
                // Top-level entries have an empty parent and are always asked about.
                const std::string parent = slash == std::string::npos ? "" : entry.path.substr(0, slash);
                // IsIgnoredInKeptFolder is asked only about entries whose parent was kept, so it
                // may skip the question of whether an ancestor was left out.
                if ((parent.empty() || walked.count(parent)) &&
                    !rules.IsIgnoredInKeptFolder(entry.path, entry.isFolder))
                    walked.insert(entry.path);
            }
            std::set<std::string> kept;
            for (const Entry& entry : *walkedTree)
                if (!rules.IsIgnored(entry.path, entry.isFolder))
                    kept.insert(entry.path);
            // Example: with "drafts/\n!drafts/keep.htm", drafts stays out, so the walk never asks
            // about drafts/keep.htm, and IsIgnored must call it out as well.
            EXPECT_EQ(walked, kept);
        }
    }
}

TEST(IgnoreRulesTest, ReportsLinesLeftAsideWithTheirNumbers)
{
    // Line numbers count from 1 and include comments and blank lines. A problem's text drops the
    // line's CR, and on the first line the byte order mark, but keeps a trailing space, as "! "
    // shows.
    const struct {
        std::string_view text;
        std::vector<IgnoreProblem> problems;
    } cases[] = {
        {"# comment\n\n   \n\\#x\n*.psd\n!keep.psd\n[a-z]*\n**/foo\ndoc/\n\\!x\na\\ \n[[:alpha:]]\n", {}},
        {"*.htm\n[abc\n\n!\nfoo\\\n",
         {{2, "[abc", "no closing ]"}, {4, "!", "nothing after !"}, {5, "foo\\", "ends in a lone backslash"}}},
        {"[abc\r\n! \r\nok\r\n", {{1, "[abc", "no closing ]"}, {2, "! ", "nothing after !"}}},
        {"\xEF\xBB\xBF[!", {{1, "[!", "no closing ]"}}},
        {"a[b\\]", {{1, "a[b\\]", "no closing ]"}}},
        {"[[:alpha:]", {{1, "[[:alpha:]", "no closing ]"}}},
        {"[[:foo:]]", {{1, "[[:foo:]]", "unknown character class [:foo:]"}}},
        {"x/\\", {{1, "x/\\", "ends in a lone backslash"}}},
        {"foo\\/", {{1, "foo\\/", "ends in a lone backslash"}}},
        {"/\n!/\n//\n", {{1, "/", "names no file or folder"},
                         {2, "!/", "names no file or folder"},
                         {3, "//", "names no file or folder"}}},
        {"a//b\n//a\na//\n", {{1, "a//b", "an empty folder name (\"//\") matches nothing"},
                              {2, "//a", "an empty folder name (\"//\") matches nothing"},
                              {3, "a//", "an empty folder name (\"//\") matches nothing"}}},
        {"./a\n../a\na/.\n.\n\\./a\n", {{1, "./a", "\".\" and \"..\" never appear in a path"},
                                         {2, "../a", "\".\" and \"..\" never appear in a path"},
                                         {3, "a/.", "\".\" and \"..\" never appear in a path"},
                                         {4, ".", "\".\" and \"..\" never appear in a path"},
                                         {5, "\\./a", "\".\" and \"..\" never appear in a path"}}},
        {"...\n.*\n[//a]x\n", {}},
        {"a\0b\n*\n"sv, {{1, "a\0b"s, "holds a zero byte; save the file as UTF-8"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        // Problems are compared as a whole list, so their order must follow the lines and no extra
        // entry may appear.
        EXPECT_EQ(CIgnoreRules(c.text).Problems(), c.problems);
    }
}

// git would cut each line at its first zero byte, which makes "*" of a
// "*.psd" written as UTF-16: everything would stay out.
TEST(IgnoreRulesTest, AFileSavedAsUtf16LeavesNothingOutAndSaysWhy)
{
    const std::string_view text = "\xFF\xFE*\0.\0p\0s\0d\0\r\0\n\0!\0k\0\r\0\n\0"sv;
    const CIgnoreRules rules(text);
    // Each line that holds a zero byte is left aside, so no rule survives and nothing is ignored.
    EXPECT_TRUE(rules.IsEmpty());
    EXPECT_FALSE(rules.IsIgnored("index.htm", false));
    // There is one problem for each line that holds a zero byte.
    ASSERT_EQ(rules.Problems().size(), 3u);
    for (const IgnoreProblem& problem : rules.Problems())
        EXPECT_EQ(problem.reason, "holds a zero byte; save the file as UTF-8");
    EXPECT_EQ(rules.Problems()[2].line, 3);
}

TEST(IgnoreRulesTest, DescribesAProblemForTheChangeSummary)
{
    // A problem is shown as the file name, the line number, the quoted line and the reason.
    EXPECT_EQ(DescribeIgnoreProblem({3, "[abc", "no closing ]"}), ".tolvarkignore line 3: \"[abc\": no closing ]");
    // Control bytes in the line are shown as \x and two hex digits, so the summary stays on one
    // readable line.
    EXPECT_EQ(DescribeIgnoreProblem({12, "a\0b\tc"s, "holds a zero byte; save the file as UTF-8"}),
              ".tolvarkignore line 12: \"a\\x00b\\x09c\": holds a zero byte; save the file as UTF-8");
    EXPECT_EQ(DescribeIgnoreProblem({0, "", "not a regular file"}), ".tolvarkignore could not be read: not a regular file");
    // The line is shown as names are: a backslash doubled, so that one
    // written in the file is not taken for an escape of a control byte.
    EXPECT_EQ(DescribeIgnoreProblem({4, "\\x1B[\x1B", "no closing ]"}),
              ".tolvarkignore line 4: \"\\\\x1B[\\x1B\": no closing ]");
}

// Each test gets a fresh folder, and m_file is the place the loader looks in.
class IgnoreRulesFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_folder = MakeTempFolder();
        m_file = m_folder + "/.tolvarkignore";
    }

    // A load that cannot be read leaves nothing out but the file's place.
    static void ExpectReadFailure(const CIgnoreRules& rules, const std::string& reason)
    {
        EXPECT_TRUE(rules.ReadFailed());
        EXPECT_TRUE(rules.IsEmpty());
        EXPECT_EQ(rules.Problems(), (std::vector<IgnoreProblem>{{0, "", reason}}));
        EXPECT_FALSE(rules.IsIgnored("a.psd", false));
        // The file's own place stays out even when it could not be read.
        EXPECT_TRUE(rules.IsIgnored(".tolvarkignore", false));
    }

    std::string m_folder;
    std::string m_file;
};

TEST_F(IgnoreRulesFileTest, NoFileMeansNoRulesAndNoProblem)
{
    const CIgnoreRules rules = CIgnoreRules::LoadFromFolder(m_folder);
    EXPECT_TRUE(rules.IsEmpty());
    EXPECT_TRUE(rules.Problems().empty());
    EXPECT_FALSE(rules.ReadFailed());
    // A folder that does not exist is not a problem either.
    EXPECT_TRUE(CIgnoreRules::LoadFromFolder(m_folder + "/missing").Problems().empty());
}

TEST_F(IgnoreRulesFileTest, ReadsTheRulesAndTheirProblems)
{
    WriteFile(m_file, "*.psd\r\n!keep.psd\r\n[abc\r\n");
    // The folder is tried both without and with a trailing slash.
    for (const std::string& folder : {m_folder, m_folder + "/"}) {
        const CIgnoreRules rules = CIgnoreRules::LoadFromFolder(folder);
        EXPECT_FALSE(rules.ReadFailed());
        EXPECT_TRUE(rules.IsIgnored("img/a.psd", false));
        EXPECT_FALSE(rules.IsIgnored("keep.psd", false));
        EXPECT_EQ(rules.Problems(), (std::vector<IgnoreProblem>{{3, "[abc", "no closing ]"}}));
    }
}

TEST_F(IgnoreRulesFileTest, FollowsALinkToAFile)
{
    WriteFile(m_folder + "/shared-rules", "*.psd\n");
    // The link target is relative, so it resolves from the link's own folder.
    fs::create_symlink("shared-rules", m_file);
    EXPECT_TRUE(CIgnoreRules::LoadFromFolder(m_folder).IsIgnored("a.psd", false));
}

TEST_F(IgnoreRulesFileTest, AFifoInItsPlaceNeitherHangsNorPassesForEmpty)
{
    ASSERT_EQ(::mkfifo(m_file.c_str(), 0644), 0);
    // In a child, so that a hang shows as a failure.
    const std::optional<int> code = RunChildWithin(10, [&] {
        const CIgnoreRules rules = CIgnoreRules::LoadFromFolder(m_folder);
        return rules.ReadFailed() && rules.Problems().size() == 1 ? 0 : 1;
    });
    ASSERT_TRUE(code.has_value()) << "loading hangs on a FIFO";
    EXPECT_EQ(*code, 0);
    // Repeated in this process once the child has shown that the load does not hang, to check
    // every part of the failure.
    ExpectReadFailure(CIgnoreRules::LoadFromFolder(m_folder), "not a regular file");
}

TEST_F(IgnoreRulesFileTest, OtherThingsInItsPlaceAreReported)
{
    const struct {
        const char* what;
        void (*make)(const std::string& path);
        std::string reason;
    } cases[] = {
        {"a folder", [](const std::string& path) { fs::create_directory(path); }, "not a regular file"},
        {"a link leading nowhere", [](const std::string& path) { fs::create_symlink("gone", path); },
         "the link leads to no file"},
        {"a link to itself", [](const std::string& path) { fs::create_symlink(".tolvarkignore", path); },
         std::strerror(ELOOP)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // remove_all clears whatever the previous case made, folder included, before the next one
        // is made.
        fs::remove_all(m_file);
        c.make(m_file);
        ExpectReadFailure(CIgnoreRules::LoadFromFolder(m_folder), c.reason);
    }
}

// Root reads any file, so the load runs as another user there.
TEST_F(IgnoreRulesFileTest, AFileThisProcessMayNotReadIsReported)
{
    // The folder is made 0755 so that another user can reach the file, and the file is given mode
    // 0 so that only root could read it.
    char pattern[] = "/tmp/tolvark-ignore-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    ::chmod(dir.c_str(), 0755);
    WriteFile(dir + "/.tolvarkignore", "*.psd\n");
    ::chmod((dir + "/.tolvarkignore").c_str(), 0);
    auto load = [&] {
        const CIgnoreRules rules = CIgnoreRules::LoadFromFolder(dir);
        const std::vector<IgnoreProblem> expected = {{0, "", std::strerror(EACCES)}};
        return rules.ReadFailed() && rules.IsEmpty() && rules.Problems() == expected ? 0 : 1;
    };
    int code = 0;
    // As root the load runs in a child after it has switched to another group and user. The group
    // is set first, since after setuid the process may no longer change it. Code 3 marks a failed
    // switch.
    if (::geteuid() == 0) {
        code = WaitForChild(StartChild([&] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                return 3;
            return load();
        }));
    } else {
        code = load();
    }
    // The folder is removed before the check, so a failure does not leave it behind.
    fs::remove_all(dir);
    EXPECT_EQ(code, 0);
}

// Runs git check-ignore on each case in a repository of its own making, with
// the rules as its .gitignore and the path made as a file or folder: git
// looks at the disk to tell which it is. A path must not start with ":",
// which git takes for an instruction rather than a name.
class GitCheck {
public:
    GitCheck() : m_repo(MakeTempFolder() + "/repo") { fs::create_directories(m_repo); }

    // 0 when git leaves the path out, 1 when not, anything else when git
    // could not be run.
    int Run(const std::vector<std::string>& args)
    {
        // A child process, so that chdir and setenv do not change the test process itself.
        return WaitForChild(StartChild([&] {
            if (::chdir(m_repo.c_str()) != 0)
                return 125;
            ::setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
            ::setenv("GIT_CONFIG_GLOBAL", "/dev/null", 1);
            std::vector<char*> argv;
            argv.push_back(const_cast<char*>("git"));
            for (const std::string& arg : args)
                argv.push_back(const_cast<char*>(arg.c_str()));
            argv.push_back(nullptr);
            ::execvp("git", argv.data());
            // This is reached only when execvp fails, and AgreesWithGit reads 127 as git not being
            // installed.
            return 127;
        }));
    }

    int IsIgnored(const MatchCase& c)
    {
        // Everything but .git is cleared, so the previous case's .gitignore and files cannot
        // remain.
        for (const auto& entry : fs::directory_iterator(m_repo))
            if (entry.path().filename() != ".git")
                fs::remove_all(entry.path());
        WriteFile(m_repo + "/.gitignore", c.rules);
        const fs::path path = fs::path(m_repo) / c.path;
        if (c.isFolder) {
            fs::create_directories(path);
        } else {
            // A file needs its parent folders made first, for paths such as "img/deep/a.psd".
            fs::create_directories(path.parent_path());
            WriteFile(path.string(), "");
        }
        // -q reports only through the exit code, 0 for ignored and 1 for not. "--" keeps a path
        // that starts with "-" from being read as an option.
        return Run({"check-ignore", "--no-index", "-q", "--", c.path});
    }

    std::string m_repo;
};

TEST(IgnoreRulesTest, AgreesWithGit)
{
    GitCheck git;
    // An empty template leaves out the template files, so no exclude rules are added beyond the
    // .gitignore.
    const int init = git.Run({"init", "-q", "--template="});
    ASSERT_NE(init, 127) << "git is not installed: scripts/setup installs it";
    ASSERT_EQ(init, 0);
    for (const MatchCase& c : kCases) {
        const std::string_view path = c.path;
        // Cases about the ignore file or anything under it are skipped, because git does not know
        // that file.
        if (path.substr(0, path.find('/')) == CIgnoreRules::fileName)
            continue;
        const int code = git.IsIgnored(c);
        // Any other exit code means git failed to run, not that it gave an answer.
        ASSERT_TRUE(code == 0 || code == 1) << Describe(c) << ": git ended with " << code;
        EXPECT_EQ(code == 0, c.ignored) << Describe(c);
    }
}

} // namespace

// What a folder's listing tells of its files, as each kind of server sends
// it: MLSD's facts (pyftpdlib once asked for the mode, ProFTPD unasked),
// LIST's ls -l lines (vsftpd, which has no MLSD), SFTP's names.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/stat.h>

#include "framework/net/FtpListing.h"
#include "tests/net/FtpTestSupport.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/VsftpdServer.h"

namespace {

// 2026-12-13 12:00 UTC, the day the listings are read.
constexpr std::int64_t kNow = 1797163200;

// Seven lines give four files: the cdir and dir entries and the line with no facts give none. Fact
// names match in any case (Type, Size, Modify, unix.mode), and the name is all that follows the
// first "; ", so its own semicolons stay.
TEST(FtpListingTest, ReadsMlsdFactsOfFilesInAnyCase)
{
    const std::vector<RemoteEntry> entries = ParseMlsd(
        "type=cdir;modify=20261213093005;UNIX.mode=0755; .\r\n"
        "type=dir;modify=20261213093005;UNIX.mode=0755; img\r\n"
        "Type=file;Size=5;Modify=20261213093005.250;UNIX.mode=0600; config.php\r\n"
        "type=file;size=5;modify=20240102030405;unix.mode=4755; a name; with spaces\r\n"
        "type=file;size=1; bare.htm\r\n"
        "type=file;size=1;unix.mode=0o640; python.htm\r\n"
        "garbage\r\n");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].name, "config.php");
    EXPECT_EQ(entries[0].mode, 0600u);
    // Modify 20261213093005.250 is 8,995 seconds before kNow, 09:30:05 on the same day; the
    // fraction of a second is dropped.
    EXPECT_EQ(entries[0].modified, 1797154205);
    EXPECT_EQ(entries[1].name, "a name; with spaces");
    // The mode fact is read as octal, so 4755 keeps its setuid bit: 04755.
    EXPECT_EQ(entries[1].mode, 04755u);
    EXPECT_EQ(entries[1].modified, 1704164645);
    EXPECT_EQ(entries[2].name, "bare.htm");
    // With neither a mode nor a modify fact, both are nullopt, not zero.
    EXPECT_EQ(entries[2].mode, std::nullopt);
    EXPECT_EQ(entries[2].modified, std::nullopt);
    // The 0o prefix, as Python writes octal, gives the same 0640 as a leading zero.
    EXPECT_EQ(entries[3].mode, 0640u);
}

TEST(FtpListingTest, ReadsUnixListLinesOfFiles)
{
    // One ls -l line and what it must give; a null name means the line yields no entry at all.
    struct Case {
        const char* line;
        const char* name; // nullptr: not a file
        std::uint32_t mode;
        std::int64_t modified;
    };
    // Special bits sit in the execute places: s and t add setuid, setgid or sticky over an x, S
    // and T over no x. So rwsr-sr-t is 04000+02000+01000+0755 = 07755, and rwSr-Sr-T is 07644. An
    // old file's line has a year and no time and reads as midnight: 1704153600, which is 11,045
    // seconds before the MLSD time of that day above.
    const Case cases[] = {
        {"-rw-r--r--    1 1000     1000            5 Dec 13 09:30 index.htm", "index.htm", 0644, 1797154200},
        {"-rwx------ 1 ftp ftp 5 Jan 02  2024 old  name.htm", "old  name.htm", 0700, 1704153600},
        // Recent files have no year: one in December, read in January,
        // is of the year before.
        {"-rw------- 1 ftp ftp 5 Dec 20 10:00 config.php", "config.php", 0600, 1797760800},
        {"-rwsr-sr-t 1 ftp ftp 5 Dec 13 09:30 odd", "odd", 07755, 1797154200},
        {"-rwSr-Sr-T 1 ftp ftp 5 Dec 13 09:30 odder", "odder", 07644, 1797154200},
        {"drwxr-xr-x 2 ftp ftp 4096 Dec 13 09:30 img", nullptr, 0, 0},
        {"lrwxrwxrwx 1 ftp ftp 9 Dec 13 09:30 link -> index.htm", nullptr, 0, 0},
        {"total 12", nullptr, 0, 0},
        {"-rw-r--r-- 1 ftp ftp 5 Dec 13", nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // Read on 2026-12-13, except the December file, read on 2027-01-05.
        const std::int64_t now = std::string(c.line).find("Dec 20") != std::string::npos ? 1799150400 : kNow;
        // Each line is fed alone, ended with the CR LF that a server sends.
        const std::vector<RemoteEntry> entries = ParseUnixList(std::string(c.line) + "\r\n", now);
        if (!c.name) {
            // Directories, links, the total line and a line cut off before its name yield nothing.
            EXPECT_TRUE(entries.empty());
            continue;
        }
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].name, c.name);
        EXPECT_EQ(entries[0].mode, c.mode);
        EXPECT_EQ(entries[0].modified, c.modified);
    }
}

// A folder as a site has it: a private file, a script, a copy a killed
// run left long ago, and a subfolder, which is no file.
void MakeSite(const std::string& root)
{
    // Each mode is set by chmod after writing, so the listings show it whatever the umask left.
    WriteFile(root + "/config.php", "<?php $password = 'x';");
    ::chmod((root + "/config.php").c_str(), 0600);
    WriteFile(root + "/run.cgi", "#!/bin/sh");
    ::chmod((root + "/run.cgi").c_str(), 0755);
    WriteFile(root + "/.index.htm.tolvark-0123abcd", "cut");
    ::chmod((root + "/.index.htm.tolvark-0123abcd").c_str(), 0644);
    // This is the only time the test fixes. The other files carry the time of the run, which no
    // expected value can hold.
    SetFileTime(root + "/.index.htm.tolvark-0123abcd", 1577934245); // 2020-01-02 03:04:05
    // img is listed by the second ListFolder and must not appear among the top folder's files.
    std::filesystem::create_directory(root + "/img");
    WriteFile(root + "/img/logo.gif", "GIF89a");
    ::chmod((root + "/img/logo.gif").c_str(), 0640);
}

// An entry cut down to what every server must agree on. operator== lets EXPECT_EQ compare whole
// sorted lists.
struct Listed {
    std::string name;
    std::uint32_t mode;
    std::int64_t modified;
    bool operator==(const Listed&) const = default;
};

// gtest prints a Listed with this in a failed comparison, with the mode in octal as the expected
// values are written.
void PrintTo(const Listed& listed, std::ostream* out)
{
    *out << listed.name << " " << std::oct << listed.mode << std::dec << " " << listed.modified;
}

// Every entry must have a mode and a time. Only dot names, the one file whose time MakeSite set,
// keep their time; all others get 0. With wholeDays a time is cut to the start of its UTC day:
// 1577934245 loses 1577934245 % 86400 = 11,045 seconds and becomes 1577923200. Sorting by name
// makes the server's own order irrelevant.
std::vector<Listed> Sorted(const std::vector<RemoteEntry>& entries, bool wholeDays)
{
    std::vector<Listed> listed;
    for (const RemoteEntry& entry : entries) {
        EXPECT_TRUE(entry.mode) << entry.name;
        EXPECT_TRUE(entry.modified) << entry.name;
        std::int64_t modified = entry.modified.value_or(0);
        if (entry.name.front() == '.' && wholeDays)
            modified -= modified % 86400; // ls -l gives the day alone of an old file
        listed.push_back({entry.name, entry.mode.value_or(0), entry.name.front() == '.' ? modified : 0});
    }
    std::sort(listed.begin(), listed.end(), [](const Listed& a, const Listed& b) { return a.name < b.name; });
    return listed;
}

class FtpListingServersTest : public FtpTest {
protected:
    void SetUp() override
    {
        FtpTest::SetUp();
        // Each line of the control conversation is kept and printed when a listing check fails.
        m_session.SetConversationListener([this](const std::string& line) { m_conversation += line + "\n"; });
    }
    std::string m_conversation;
};

TEST_F(FtpListingServersTest, EveryKindOfServerTellsModesAndTimesOfItsFiles)
{
    struct Server {
        const char* what;
        // start makes the server and hands it out through keep, so it lives for the loop turn. It
        // also gives the root folder and returns a logged-in connection.
        std::function<std::unique_ptr<CFtpConnection>(std::shared_ptr<void>&, std::string&)> start;
        // True only for vsftpd, the one server here that is read through LIST.
        bool wholeDays; // LIST's times of old files
    };
    const Server servers[] = {
        {"pyftpdlib, MLSD with the mode asked for",
         [&](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<FtpServer>();
             keep = server;
             root = server->Root();
             MakeSite(root);
             return m_session.GetFtpConnection(server->HostField(), server->User(), server->Password());
         },
         false},
        {"vsftpd, LIST -a",
         [&](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<VsftpdServer>();
             keep = server;
             root = server->Root();
             MakeSite(root);
             return m_session.GetFtpConnection(server->HostField(), server->User(), server->Password());
         },
         true},
        {"ProFTPD, MLSD",
         [&](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<ProftpdServer>();
             keep = server;
             root = server->Root();
             MakeSite(root);
             return m_session.GetFtpConnection(server->HostField(), server->User(), server->Password());
         },
         false},
        {"sshd, SFTP",
         [&](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<SshdServer>();
             keep = server;
             root = server->Root();
             MakeSite(root);
             LogInWithAHomeKey(*server);
             return m_session.GetFtpConnection(server->HostField(), "root", "");
         },
         false},
    };
    for (const Server& s : servers) {
        SCOPED_TRACE(s.what);
        m_conversation.clear();
        // server is declared before connection, so the connection is destroyed first at the end of
        // each turn, while its server still runs.
        std::shared_ptr<void> server;
        std::string root;
        auto connection = s.start(server, root);
        const auto top = connection->ListFolder("");
        ASSERT_TRUE(top) << m_conversation;
        // img is a folder and must not appear. Under wholeDays the dot file's expected time is
        // midnight of its day.
        EXPECT_EQ(Sorted(*top, s.wholeDays), (std::vector<Listed>{{".index.htm.tolvark-0123abcd", 0644,
                                                                   s.wholeDays ? 1577923200 : 1577934245},
                                                                  {"config.php", 0600, 0},
                                                                  {"run.cgi", 0755, 0}}))
            << m_conversation;
        const auto img = connection->ListFolder("img");
        ASSERT_TRUE(img);
        EXPECT_EQ(Sorted(*img, s.wholeDays), (std::vector<Listed>{{"logo.gif", 0640, 0}}));
        // Removing by the listed name, then checking the disk, shows that the name reaches the
        // same file.
        EXPECT_TRUE(connection->RemoveFile(".index.htm.tolvark-0123abcd"));
        EXPECT_FALSE(std::filesystem::exists(root + "/.index.htm.tolvark-0123abcd"));
        // The connection stores on after its listings.
        Store(*connection, "after.htm", "fine");
        EXPECT_EQ(ReadFile(root + "/after.htm"), "fine");
    }
}

} // namespace

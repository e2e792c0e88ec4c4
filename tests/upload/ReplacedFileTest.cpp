// What a run leaves of the server's own files: a replaced file keeps the
// permissions its owner gave it there, a copy an earlier run left behind
// goes, and a user's file is never taken for a temporary copy.
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/support/EntryNames.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ListedFirst.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tests/upload/RecordingOwner.h"
#include "tests/upload/SiteFolderTest.h"
#include "tracker/ChangeTracker.h"
#include "upload/UploadTask.h"

namespace {

std::uint32_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

struct Login {
    std::string host, user, password;
};

class ReplacedFileTest : public SiteFolderTest {
protected:
    std::vector<std::string> Send(const Login& login, RecordingOwner& owner)
    {
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({login.host, login.user, login.password});
        tracker.SetSubfolders(true);
        tracker.SetFolderAndRescan(m_site);
        const std::vector<std::string> toSend = SortedNames(tracker.ToSend());
        EXPECT_TRUE(task.Start());
        EXPECT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
        EXPECT_EQ(owner.Status().back().substr(0, 4), "Done");
        return toSend;
    }
};

// A private file stays private and a script stays runnable, whether the
// server tells modes in MLSD (pyftpdlib, ProFTPD) or SFTP's names and sets
// them by SITE CHMOD or SFTP's setstat; a new file gets the server's own
// default.
TEST_F(ReplacedFileTest, AReplacedFileKeepsThePermissionsItHadOnTheServer)
{
    struct Server {
        const char* what;
        std::function<Login(std::shared_ptr<void>&, std::string&)> start;
    };
    const Server servers[] = {
        {"pyftpdlib",
         [](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<FtpServer>();
             keep = server;
             root = server->Root();
             return Login{server->HostField(), server->User(), server->Password()};
         }},
        {"ProFTPD",
         [](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<ProftpdServer>();
             keep = server;
             root = server->Root();
             return Login{server->HostField(), server->User(), server->Password()};
         }},
        {"sshd",
         [](std::shared_ptr<void>& keep, std::string& root) {
             auto server = std::make_shared<SshdServer>();
             keep = server;
             root = server->Root();
             LogInWithAHomeKey(*server);
             return Login{server->HostField(), "root", ""};
         }},
    };
    Put("config.php", "<?php $password = 'new';");
    Put("run.cgi", "#!/bin/sh\necho new");
    Put("new.htm", "<p>new</p>");
    std::filesystem::create_directory(m_site + "/img");
    Put("img/logo.gif", "GIF89a new");
    for (const Server& s : servers) {
        SCOPED_TRACE(s.what);
        UseFreshStateFolder();
        std::shared_ptr<void> server;
        std::string root;
        const Login login = s.start(server, root);
        WriteFile(root + "/config.php", "<?php $password = 'old';");
        ::chmod((root + "/config.php").c_str(), 0600);
        WriteFile(root + "/run.cgi", "#!/bin/sh\necho old");
        ::chmod((root + "/run.cgi").c_str(), 0755);
        std::filesystem::create_directory(root + "/img");
        ::chmod((root + "/img").c_str(), 0777);
        WriteFile(root + "/img/logo.gif", "GIF89a old");
        ::chmod((root + "/img/logo.gif").c_str(), 0640);

        RecordingOwner owner;
        Send(login, owner);
        EXPECT_TRUE(owner.Messages().empty()) << ::testing::PrintToString(owner.Messages());
        EXPECT_EQ(ReadFile(root + "/config.php"), "<?php $password = 'new';");
        EXPECT_EQ(ModeOf(root + "/config.php"), 0600u);
        EXPECT_EQ(ReadFile(root + "/run.cgi"), "#!/bin/sh\necho new");
        EXPECT_EQ(ModeOf(root + "/run.cgi"), 0755u);
        EXPECT_EQ(ReadFile(root + "/img/logo.gif"), "GIF89a new");
        EXPECT_EQ(ModeOf(root + "/img/logo.gif"), 0640u);
        EXPECT_EQ(ModeOf(root + "/new.htm"), 0644u);
    }
}

// Once the server has set a mode this run, one it will not set refuses the
// file: its copy would go live readable by all. The old copy stays, with
// its mode.
TEST_F(ReplacedFileTest, AFileWhoseModeTheServerWillNotSetIsNotSentOnceItHasSetOthers)
{
    FtpServer server({.file = "b.php", .chmodReply = "550 Not now."});
    Put("a.htm", "new a");
    Put("b.php", "new b");
    for (const char* name : {"a.htm", "b.php"}) {
        WriteFile(server.Root() + "/" + name, "old");
        ::chmod((server.Root() + "/" + name).c_str(), 0600);
    }
    RecordingOwner owner;
    CChangeTracker tracker(false);
    // a.htm first, whatever order the folder lists in.
    tracker.SetFolderWalk(ListedFirst({"a.htm"}));
    tracker.SetFolderAndRescan(m_site);
    CUploadTask task(&owner, tracker);
    task.SetLogin({server.HostField(), server.User(), server.Password()});
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(owner.WaitFinished());
    task.WaitUntilIdle();
    EXPECT_EQ(owner.Messages(), std::vector<std::string>{"These files were not sent:\nb.php: the server refused it: "
                                                         "550 Not now."});
    EXPECT_EQ(ReadFile(server.Root() + "/a.htm"), "new a");
    EXPECT_EQ(ModeOf(server.Root() + "/a.htm"), 0600u);
    EXPECT_EQ(ReadFile(server.Root() + "/b.php"), "old");
    EXPECT_EQ(ModeOf(server.Root() + "/b.php"), 0600u);
    EXPECT_EQ(NamesInFolder(server.Root()), (std::vector<std::string>{"a.htm", "b.php"}));
}

// vsftpd sets no mode for an anonymous login: the files go with its
// default, and the user hears of it once.
TEST_F(ReplacedFileTest, AServerThatSetsNoPermissionsGivesItsDefaultAndTheUserHearsOnce)
{
    VsftpdServer server;
    Put("config.php", "<?php $password = 'new';");
    Put("run.cgi", "#!/bin/sh\necho new");
    WriteFile(server.Root() + "/config.php", "<?php $password = 'old';");
    ::chmod((server.Root() + "/config.php").c_str(), 0600);
    WriteFile(server.Root() + "/run.cgi", "#!/bin/sh\necho old");
    ::chmod((server.Root() + "/run.cgi").c_str(), 0755);
    RecordingOwner owner;
    Send({server.HostField(), server.User(), server.Password()}, owner);
    EXPECT_EQ(owner.Messages(), std::vector<std::string>{"The server would not set permissions, so a file sent over "
                                                         "another gets the server's default permissions."});
    EXPECT_EQ(ReadFile(server.Root() + "/config.php"), "<?php $password = 'new';");
    EXPECT_EQ(ReadFile(server.Root() + "/run.cgi"), "#!/bin/sh\necho new");
    EXPECT_EQ(ModeOf(server.Root() + "/config.php"), 0644u);
    EXPECT_EQ(ModeOf(server.Root() + "/run.cgi"), 0644u);
}

// A copy a run left behind long ago goes with the run that lists its
// folder; one written lately may belong to a run in progress, and stays.
// A user's own file of the earlier form is sent and kept like any other;
// one of the form the runs use now is never sent, and the user hears why.
TEST_F(ReplacedFileTest, LeftCopiesGoAndAUsersOwnFilesStay)
{
    VsftpdServer vsftpd;
    SshdServer sshd;
    LogInWithAHomeKey(sshd);
    const std::string notSet =
        "The server would not set permissions, so a file sent over another gets the server's default permissions.";
    struct Server {
        Login login;
        std::string root;
        std::vector<std::string> notices; // of the server, before the files not sent
    };
    const std::vector<Server> servers = {
        {{vsftpd.HostField(), vsftpd.User(), vsftpd.Password()}, vsftpd.Root(), {notSet}},
        {{sshd.HostField(), "root", ""}, sshd.Root(), {}},
    };
    Put("a.htm", "page");
    Put(".a.htm.tolvark", "a file of the user's own");
    Put(".b.htm.tolvark-0123abcd", "looks like a copy");
    for (const auto& [login, root, notices] : servers) {
        SCOPED_TRACE(login.host);
        UseFreshStateFolder();
        WriteFile(root + "/.index.htm.tolvark-0123abcd", "left by a killed run");
        SetFileTime(root + "/.index.htm.tolvark-0123abcd", 1577934245);
        WriteFile(root + "/.fresh.htm.tolvark-89abcdef", "being written");
        WriteFile(root + "/.a.htm.tolvark", "the user's old copy");

        RecordingOwner owner;
        const std::vector<std::string> sent = Send(login, owner);
        EXPECT_EQ(sent, (std::vector<std::string>{".a.htm.tolvark", ".b.htm.tolvark-0123abcd", "a.htm"}));
        std::vector<std::string> messages = notices;
        messages.push_back("These files were not sent:\n.b.htm.tolvark-0123abcd: its name has the form of the copies "
                           "Tolvark stores on the server while a file goes");
        EXPECT_EQ(owner.Messages(), messages);
        EXPECT_EQ(NamesInFolder(root),
                  (std::vector<std::string>{".a.htm.tolvark", ".fresh.htm.tolvark-89abcdef", "a.htm"}));
        EXPECT_EQ(ReadFile(root + "/.a.htm.tolvark"), "a file of the user's own");
        EXPECT_EQ(ReadFile(root + "/a.htm"), "page");

        // The next run sends the user's own files no more.
        RecordingOwner again;
        EXPECT_EQ(Send(login, again), std::vector<std::string>{".b.htm.tolvark-0123abcd"});
        EXPECT_EQ(ReadFile(root + "/.a.htm.tolvark"), "a file of the user's own");
        std::filesystem::remove(root + "/.fresh.htm.tolvark-89abcdef");
        std::filesystem::remove(root + "/.a.htm.tolvark");
        std::filesystem::remove(root + "/a.htm");
    }
}

// A Cancel tears the connections down in the middle of a file; its
// temporary copy goes over a login of its own at once.
TEST_F(ReplacedFileTest, ACancelledRunLeavesNoCopyBehind)
{
    VsftpdServer vsftpd;
    SshdServer sshd;
    LogInWithAHomeKey(sshd);
    const std::vector<std::pair<Login, std::string>> servers = {
        {{vsftpd.HostField(), vsftpd.User(), vsftpd.Password()}, vsftpd.Root()},
        {{sshd.HostField(), "root", ""}, sshd.Root()},
    };
    Put("big.bin", RandomBytes(64 << 20, 7));
    for (const auto& [login, root] : servers) {
        SCOPED_TRACE(login.host);
        UseFreshStateFolder();
        WriteFile(root + "/big.bin", "the old copy");
        RecordingOwner owner;
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        owner.keepProgress = false;
        owner.onProgress = [&](const RecordingOwner::Progress& p) {
            if (p.fileDone > 0)
                task.Stop(false);
        };
        task.SetLogin({login.host, login.user, login.password});
        tracker.SetFolderAndRescan(m_site);
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
        EXPECT_EQ(owner.Status().back(), "Operation cancelled");
        EXPECT_EQ(NamesInFolder(root), std::vector<std::string>{"big.bin"});
        EXPECT_EQ(ReadFile(root + "/big.bin"), "the old copy");
    }
}

} // namespace

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/files/PrivateMount.h"
#include "tracker/ChangeTracker.h"

#include "framework/net/TemporaryName.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ListedFirst.h"
#include "tests/support/EntryNames.h"
#include "tests/support/TestFiles.h"
#include "tests/upload/RecordingOwner.h"
#include "tests/upload/SiteFolderTest.h"
#include "upload/RunLog.h"
#include "upload/UploadTask.h"

namespace {

using Progress = RecordingOwner::Progress;

class UploadRunTest : public SiteFolderTest {
protected:
    // Runs one upload of the page folder to the server and waits for it.
    void Send(CUploadTask& task, FtpServer& server)
    {
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        Send(task);
    }

    void Send(CUploadTask& task)
    {
        task.Tracker().SetFolderAndRescan(m_site);
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(m_owner.WaitFinished(++m_runs));
        task.WaitUntilIdle();
        EXPECT_EQ(task.IsRunning(), 0);
        EXPECT_EQ(task.CancelRequested(), 0);
    }

    std::string OnServer(FtpServer& server, const std::string& name) const
    {
        return ReadFile(server.Root() + "/" + name);
    }

    RecordingOwner m_owner;
    int m_runs = 0;
};

TEST_F(UploadRunTest, SendsEveryFileByteForByteAndRecordsIt)
{
    FtpServer server;
    const std::string big = RandomBytes(300000, 1);
    Put("big.bin", big);
    Put("page one.htm", "<html>one</html>");
    Put("empty.htm", "");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Send(task, server);

    EXPECT_EQ(OnServer(server, "big.bin"), big);
    EXPECT_EQ(OnServer(server, "page one.htm"), "<html>one</html>");
    // An empty file is a file like any other: a placeholder page, an empty
    // robots.txt.
    EXPECT_EQ(OnServer(server, "empty.htm"), "");
    // The first connection, and one more for the two files left after the
    // first; each logs in once.
    EXPECT_EQ(server.Logins(), 2);

    const std::vector<std::string> status = m_owner.Status();
    EXPECT_EQ(status.front(), "Connecting to " + server.HostField());
    EXPECT_EQ(status[1], "Connected");
    EXPECT_EQ(status.back(), "Done");
    EXPECT_TRUE(m_owner.Messages().empty()) << ::testing::PrintToString(m_owner.Messages());

    tracker.Rescan();
    EXPECT_TRUE(tracker.ToSend().empty());
    CChangeTracker reloaded;
    EXPECT_EQ(reloaded.UpToDate().size(), 3u);
    // No temporary copy is left beside the files.
    EXPECT_EQ(NamesInFolder(server.Root()), (std::vector<std::string>{"big.bin", "empty.htm", "page one.htm"}));
}

TEST_F(UploadRunTest, ReportsFollowTheServerAndNeverShowTheWholeFileBeforeItsEnd)
{
    FtpServer server;
    for (std::size_t size : {std::size_t{1}, std::size_t{256}, std::size_t{257}, std::size_t{300000}}) {
        SCOPED_TRACE(size);
        Put("f.bin", RandomBytes(size, 2));
        RecordingOwner owner;
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        tracker.SetFolderAndRescan(m_site);
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
        const std::vector<Progress> reports = owner.ProgressReports();
        ASSERT_FALSE(reports.empty());
        const auto total = static_cast<std::int64_t>(size);
        EXPECT_EQ(reports.front(), (Progress{0, total, 0, total}));
        // Whole once the server has said it has the file, and only then.
        EXPECT_EQ(reports.back(), (Progress{total, total, total, total}));
        for (std::size_t i = 0; i + 1 < reports.size(); ++i) {
            EXPECT_LT(reports[i].fileDone, total);
            EXPECT_EQ(reports[i].fileDone, reports[i].runDone);
            if (i > 0) {
                EXPECT_GE(reports[i].fileDone, reports[i - 1].fileDone);
            }
        }
        EXPECT_EQ(owner.Status(), (std::vector<std::string>{"Connecting to " + server.HostField(), "Connected",
                                                              "Opening f.bin", "Sending f.bin ...", "f.bin sent",
                                                              "Done"}));
        EXPECT_EQ(OnServer(server, "f.bin"), RandomBytes(size, 2));
        UseFreshStateFolder();
    }
}

TEST_F(UploadRunTest, EmptySendListMakesNoConnection)
{
    FtpServer server;
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Send(task, server);
    EXPECT_EQ(server.Connections(), 0);
    EXPECT_TRUE(m_owner.Status().empty());
    EXPECT_EQ(m_owner.Finished(), 1);
}

TEST_F(UploadRunTest, EmptyFilesAreSentAndRecorded)
{
    FtpServer server;
    Put("a.htm", "");
    WriteFile(server.Root() + "/a.htm", "an old, longer copy");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Send(task, server);
    EXPECT_EQ(m_owner.Status(), (std::vector<std::string>{"Connecting to " + server.HostField(), "Connected",
                                                            "Opening a.htm", "Sending a.htm ...", "a.htm sent",
                                                            "Done"}));
    EXPECT_EQ(m_owner.ProgressReports(), (std::vector<Progress>{{0, 0, 0, 0}}));
    EXPECT_EQ(OnServer(server, "a.htm"), "");
    EXPECT_EQ(tracker.UpToDate().size(), 1u);
    tracker.Rescan();
    EXPECT_TRUE(tracker.ToSend().empty());
}

TEST_F(UploadRunTest, CancelWhileConnectingStopsBeforeTheFirstChunk)
{
    FtpServer server;
    Put("a.htm", "some bytes");
    WriteFile(server.Root() + "/a.htm", "the good old copy");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    m_owner.onStatus = [&](const std::string& text) {
        if (text.rfind("Connecting", 0) == 0)
            task.Stop(false);
    };
    Send(task, server);
    EXPECT_EQ(m_owner.Status().back(), "Operation cancelled");
    EXPECT_TRUE(m_owner.ProgressReports().empty());
    EXPECT_EQ(OnServer(server, "a.htm"), "the good old copy");
    EXPECT_TRUE(tracker.UpToDate().empty());
    EXPECT_TRUE(m_owner.Messages().empty());
}

TEST_F(UploadRunTest, CancelDuringAFileLeavesItUnrecordedAndTheOldCopyInPlace)
{
    FtpServer server;
    Put("a.bin", RandomBytes(600, 3));
    WriteFile(server.Root() + "/a.bin", "the good old copy");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    m_owner.onProgress = [&](const Progress& p) {
        if (p.fileDone + 256 >= p.fileSize)
            task.Stop(false);
    };
    Send(task, server);
    EXPECT_EQ(m_owner.Status().back(), "Operation cancelled");
    EXPECT_EQ(OnServer(server, "a.bin"), "the good old copy");
    // Its temporary copy went too.
    EXPECT_EQ(NamesInFolder(server.Root()), std::vector<std::string>{"a.bin"});
    EXPECT_TRUE(tracker.UpToDate().empty());
    EXPECT_TRUE(m_owner.Messages().empty()) << ::testing::PrintToString(m_owner.Messages());
}

// The status text stands for many causes; the line after it names the
// host and what happened, in the message and in the run log, and never
// the password.
TEST_F(UploadRunTest, LoginFailuresAreReportedAsConnectionErrorsWithWhatHappened)
{
    FtpServer server;
    Put("a.htm", "x");
    struct Case {
        const char* what;
        std::string host, password, happened;
    };
    const std::vector<Case> cases = {
        {"wrong password", server.HostField(), "wrong", server.HostField() + ": 530 Authentication failed."},
        {"a port that refuses", "127.0.0.1:1", server.Password(), "127.0.0.1:1: connection refused"},
        {"a host that is not known", "ftp://x.invalid/", server.Password(),
         "ftp://x.invalid/: the host name was not found"},
        {"a password in the host field", "ftp://webmaster:s3cret@x.invalid", "s3cret",
         "ftp://x.invalid: the login name and password belong in their own fields, not in the host's"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(RunLogPath());
        RecordingOwner owner;
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({c.host, server.User(), c.password});
        tracker.SetFolderAndRescan(m_site);
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
        EXPECT_EQ(owner.Status().back(), "Can't connect to host");
        EXPECT_EQ(owner.Messages(), (std::vector<std::string>{"Connection error: Can't connect to host\n" + c.happened}));
        EXPECT_TRUE(tracker.UpToDate().empty());
        const std::string log = ReadFile(RunLogPath());
        EXPECT_NE(log.find("\noutcome Can't connect to host\nerror " + c.happened + "\n"), std::string::npos) << log;
        for (const std::string& shown : owner.Status())
            EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
        EXPECT_EQ(log.find("s3cret"), std::string::npos) << log;
    }
}

// A file whose connection drops each time goes again on a fresh login after
// growing waits, and is reported after its last try; the others land.
TEST_F(UploadRunTest, AFileThatKeepsFailingIsTriedAgainThenReportedAndTheOthersLand)
{
    using namespace std::chrono_literals;
    // Sent in name order only by chance of the listing: find the second.
    Put("1.bin", RandomBytes(5000, 5));
    Put("2.bin", RandomBytes(5000, 6));
    Put("3.bin", RandomBytes(5000, 7));
    std::string second;
    {
        CChangeTracker probe;
        probe.SetFolderAndRescan(m_site);
        second = probe.ToSend().at(1).m_strName;
        probe.SetFolderAndRescan("");
    }
    UseFreshStateFolder();
    // One connection at a time: each try takes a fresh login in place of
    // the one that dropped.
    FtpServer server({.maxConnections = 1, .file = second, .dropAfterBytes = 2000});
    {
        CChangeTracker tracker(false);
        CUploadTask task(&m_owner, tracker);
        task.SetRetryWaits({200ms, 400ms, 800ms});
        const auto start = std::chrono::steady_clock::now();
        Send(task, server);
        EXPECT_GE(std::chrono::steady_clock::now() - start, 1400ms);
        EXPECT_EQ(m_owner.Status().back(), "Done; 1 file not sent");
        EXPECT_EQ(m_owner.Messages(), (std::vector<std::string>{"These files were not sent:\n" + second +
                                                                  ": it failed 4 times; the last time: the "
                                                                  "connection broke off"}));
        EXPECT_EQ(tracker.UpToDate().size(), 2u);
        // The run's whole is what it sent: it reads complete at its end.
        const Progress last = m_owner.ProgressReports().back();
        EXPECT_EQ(last.runDone, last.runTotal);
        EXPECT_EQ(last.runTotal, 10000);
        // One login per try and one more at the end, for the copy the last
        // try left; a helper may slip in as the first connection drops and
        // carry on in its place.
        EXPECT_GE(server.Logins(), 5);
        EXPECT_LE(server.Logins(), 6);
        for (const std::string& name : NamesInFolder(server.Root()))
            EXPECT_FALSE(IsTemporaryName(name)) << name;
        tracker.Rescan();
        EXPECT_EQ(tracker.ToSend().size(), 1u);
    }
    CChangeTracker reloaded;
    ASSERT_EQ(reloaded.UpToDate().size(), 2u);
    EXPECT_EQ(SortedNames(reloaded.ToSend()), std::vector<std::string>{second});
}

// A server that takes no fresh login after a drop ends the run: there is
// no connection left to send the others.
TEST_F(UploadRunTest, AServerThatTakesNoFreshLoginAfterADropEndsTheRun)
{
    using namespace std::chrono_literals;
    Put("a.bin", RandomBytes(5000, 5));
    FtpServer server({.file = "a.bin", .dropAfterBytes = 2000, .loginsAllowed = 1});
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    task.SetRetryWaits({10ms});
    Send(task, server);
    EXPECT_EQ(m_owner.Status().back(), "FTP connection lost");
    EXPECT_EQ(m_owner.Messages(), (std::vector<std::string>{"Connection error: FTP connection lost\n" +
                                                              server.HostField() + ": the connection failed, and "
                                                              "the server allowed no new login"}));
    EXPECT_TRUE(tracker.UpToDate().empty());
}

// A server may still count the login that dropped when the next comes:
// the last connection logs in again after a wait.
TEST_F(UploadRunTest, ALoginRefusedAfterADropIsTriedAgain)
{
    using namespace std::chrono_literals;
    Put("a.bin", RandomBytes(5000, 5));
    FtpServer server({.file = "a.bin", .dropAfterBytes = 2000, .dropTimes = 1, .refusedLogin = 2});
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    task.SetRetryWaits({10ms, 10ms});
    Send(task, server);
    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_TRUE(m_owner.Messages().empty());
    EXPECT_EQ(tracker.UpToDate().size(), 1u);
    EXPECT_EQ(server.Logins(), 2);
}

// Cancel reaches a connection that waits to log in again.
TEST_F(UploadRunTest, CancelEndsTheWaitToLogInAgain)
{
    using namespace std::chrono_literals;
    using Clock = std::chrono::steady_clock;
    Put("a.bin", RandomBytes(5000, 5));
    Put("b.bin", RandomBytes(5000, 6));
    FtpServer server({.file = "a.bin", .dropAfterBytes = 2000, .loginsAllowed = 1});
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    // The file goes again at once; its connection's second try at a
    // login waits long.
    task.SetRetryWaits({10ms, 60s});
    Clock::time_point cancelled{};
    std::thread canceller([&] {
        const auto refusedLogins = [&] {
            const std::vector<std::string> commands = server.Commands();
            return std::count(commands.begin(), commands.end(), "USER " + server.User()) - 1;
        };
        for (const auto giveUp = Clock::now() + 20s; refusedLogins() < 2 && Clock::now() < giveUp;)
            std::this_thread::yield();
        cancelled = Clock::now();
        task.Stop(false);
    });
    Send(task, server);
    const Clock::duration afterCancel = Clock::now() - cancelled;
    canceller.join();
    EXPECT_EQ(m_owner.Status().back(), "Operation cancelled");
    EXPECT_LT(afterCancel, 1s);
}

// A full disk or quota ends the run, since every next file would fail too;
// another refusal at a file's end costs that file alone, and the next goes
// over a fresh login, as curl may have closed the old one.
TEST_F(UploadRunTest, AServerThatRefusesAFileAtItsEndDoesNotGetItRecorded)
{
    struct Case {
        const char* reply;
        bool endsTheRun;
    };
    for (const Case& c : {Case{"452 Insufficient storage space.", true}, Case{"552 Quota exceeded.", true},
                          Case{"553 Could not create file.", false}, Case{"550 Permission denied.", false}}) {
        SCOPED_TRACE(c.reply);
        UseFreshStateFolder();
        m_site = MakeTempFolder();
        RecordingOwner owner;
        Put("full.htm", "no room");
        Put("other.htm", "fine");
        FtpServer server({.file = "full.htm", .finalReply = c.reply});
        CChangeTracker tracker(false);
        // The refused file first, whatever order the folder lists in.
        tracker.SetFolderWalk(ListedFirst({"full.htm"}));
        tracker.SetFolderAndRescan(m_site);
        CUploadTask task(&owner, tracker);
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        ASSERT_TRUE(task.Start());
        ASSERT_TRUE(owner.WaitFinished());
        task.WaitUntilIdle();
        if (c.endsTheRun) {
            EXPECT_EQ(owner.Status().back(), "The server is full");
            EXPECT_EQ(owner.Messages(),
                      (std::vector<std::string>{"Sending stopped: the server has no room for more files.\n" +
                                                server.HostField() + ": " + c.reply}));
            EXPECT_TRUE(tracker.UpToDate().empty());
            EXPECT_EQ(server.Logins(), 1);
        } else {
            EXPECT_EQ(owner.Status().back(), "Done; 1 file not sent");
            EXPECT_EQ(owner.Messages(), (std::vector<std::string>{"These files were not sent:\nfull.htm: the server "
                                                                    "refused it: " + std::string(c.reply)}));
            EXPECT_EQ(SortedNames(tracker.UpToDate()), std::vector<std::string>{"other.htm"});
            EXPECT_EQ(OnServer(server, "other.htm"), "fine");
            EXPECT_EQ(server.Logins(), 2);
        }
        EXPECT_FALSE(std::filesystem::exists(server.Root() + "/full.htm"));
    }
}

// The server says 226 after the first 1,000 bytes: the cut copy neither
// goes live nor is recorded.
TEST_F(UploadRunTest, AFileTheServerCutShortIsNeitherLiveNorRecorded)
{
    Put("page.htm", RandomBytes(20000, 4));
    FtpServer server({.file = "page.htm", .cutAfterBytes = 1000});
    WriteFile(server.Root() + "/page.htm", "the good old copy");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Send(task, server);
    EXPECT_EQ(ReadFile(server.Root() + "/page.htm"), "the good old copy");
    EXPECT_EQ(NamesInFolder(server.Root()), std::vector<std::string>{"page.htm"});
    EXPECT_TRUE(tracker.UpToDate().empty());
    EXPECT_NE(m_owner.Messages().front().find("the server holds 1000 bytes of the file's 20000"), std::string::npos);
}

TEST_F(UploadRunTest, FilesThatAreNotAsScannedAreReportedAndSkipped)
{
    FtpServer server;
    Put("gone.htm", "x");
    Put("changed.htm", "before");
    Put("line\nbreak.htm", "x");
    Put("fine.htm", "fine");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    tracker.SetFolderAndRescan(m_site);
    std::filesystem::remove(m_site + "/gone.htm");
    Put("changed.htm", "after, longer");
    task.SetLogin({server.HostField(), server.User(), server.Password()});
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(m_owner.WaitFinished());
    task.WaitUntilIdle();

    EXPECT_EQ(OnServer(server, "fine.htm"), "fine");
    EXPECT_FALSE(std::filesystem::exists(server.Root() + "/changed.htm"));
    EXPECT_EQ(SortedNames(tracker.UpToDate()), (std::vector<std::string>{"fine.htm"}));
    EXPECT_EQ(m_owner.Status().back(), "Done; 3 files not sent");
    const std::vector<std::string> messages = m_owner.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("gone.htm: it cannot be opened"), std::string::npos);
    EXPECT_NE(messages[0].find("changed.htm: it changed after the scan"), std::string::npos);
    // Control characters are shown escaped, so that a name keeps its line.
    EXPECT_NE(messages[0].find("line\\x0Abreak.htm: FTP cannot carry its name"), std::string::npos);
    for (const std::string& command : server.Commands())
        EXPECT_EQ(command.find("break"), std::string::npos) << command;
}

// Opening a FIFO waits for a writer; the run must neither wait nor send it.
TEST_F(UploadRunTest, AFileReplacedByAFifoIsLeftOutWithoutWaiting)
{
    FtpServer server;
    Put("pipe.htm", "a page");
    Put("fine.htm", "fine");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    tracker.SetFolderAndRescan(m_site);
    std::filesystem::remove(m_site + "/pipe.htm");
    ASSERT_EQ(::mkfifo((m_site + "/pipe.htm").c_str(), 0644), 0);
    task.SetLogin({server.HostField(), server.User(), server.Password()});
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(m_owner.WaitFinished());
    task.WaitUntilIdle();

    EXPECT_EQ(m_owner.Status().back(), "Done; 1 file not sent");
    EXPECT_EQ(SortedNames(tracker.UpToDate()), (std::vector<std::string>{"fine.htm"}));
    EXPECT_EQ(m_owner.Messages(),
              (std::vector<std::string>{"These files were not sent:\npipe.htm: it cannot be opened"}));
    EXPECT_EQ(NamesInFolder(server.Root()), std::vector<std::string>{"fine.htm"});
}

// cp -p, rsync and tar put the size and the last-write time back after
// rewriting a file; the change time still moves.
TEST_F(UploadRunTest, AFileRewrittenWhileItIsSentWithItsSizeAndTimePutBackIsNotRecorded)
{
    FtpServer server;
    Put("page.bin", RandomBytes(300000, 9));
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    bool rewritten = false;
    m_owner.onProgress = [&](const Progress& p) {
        if (!rewritten && p.fileDone > 0) {
            Put("page.bin", RandomBytes(300000, 10)); // in place, then the time put back
            rewritten = true;
        }
    };
    Send(task, server);
    ASSERT_TRUE(rewritten);
    EXPECT_TRUE(tracker.UpToDate().empty());
    EXPECT_EQ(m_owner.Status().back(), "Done; 1 file not sent");
    EXPECT_EQ(m_owner.Messages(),
              (std::vector<std::string>{"These files were not sent:\npage.bin: it changed while it was sent"}));
    EXPECT_EQ(NamesInFolder(server.Root()), std::vector<std::string>{});
}

// The files reach the server, but the user must hear, once, that the next
// run sends them again.
TEST_F(UploadRunTest, ARecordThatCannotBeSavedIsReportedOncePerRun)
{
    CPrivateTmpfs disk(MakeTempFolder(), "size=1m");
    if (!disk.Failure().empty())
        GTEST_SKIP() << disk.Failure();
    ASSERT_TRUE(disk.MakeReadOnly());
    ::setenv("XDG_STATE_HOME", disk.Path().c_str(), 1);
    FtpServer server;
    Put("a.htm", "a");
    Put("b.htm", "b");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Send(task, server);

    EXPECT_EQ(OnServer(server, "a.htm"), "a");
    EXPECT_EQ(OnServer(server, "b.htm"), "b");
    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_EQ(m_owner.Messages(),
              (std::vector<std::string>{"The record of sent files could not be saved in " + GetStateFilePath()
                                        + ": Read-only file system. The files sent are on the server, but the next "
                                          "run sends them again."}));
    tracker.SetFolderAndRescan(""); // nothing more to save
}

// The records of the run are in the journal; the state file's own save at
// the end fails, its disk full by then: the user hears why, and the
// records wait in the journal for the next start.
TEST_F(UploadRunTest, ARecordThatCannotBeSavedAtTheEndIsReported)
{
    CPrivateTmpfs disk(MakeTempFolder(), "size=1m");
    if (!disk.Failure().empty())
        GTEST_SKIP() << disk.Failure();
    ::setenv("XDG_STATE_HOME", disk.Path().c_str(), 1);
    FtpServer server;
    Put("a.htm", "a");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    m_owner.onStatus = [&](const std::string& text) {
        if (text == "Done") {
            std::ofstream filler(disk.Path() + "/filler", std::ios::binary);
            const std::string block(4096, 'x');
            while (filler.write(block.data(), static_cast<std::streamsize>(block.size())) && filler.flush()) {
            }
        }
    };
    Send(task, server);
    EXPECT_EQ(OnServer(server, "a.htm"), "a");
    ASSERT_EQ(m_owner.Messages().size(), 1u);
    EXPECT_EQ(m_owner.Messages()[0].rfind("The record of sent files could not be saved in " + GetStateFilePath(), 0),
              0u)
        << m_owner.Messages()[0];
    EXPECT_NE(m_owner.Messages()[0].find("their records wait beside it until it can be."), std::string::npos);
    tracker.SetFolderAndRescan(""); // nothing more to save
}

TEST_F(UploadRunTest, AFileCutShortWhileItIsSentIsNotRecorded)
{
    FtpServer server;
    Put("shrinks.bin", RandomBytes(300000, 8));
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    bool cut = false;
    m_owner.onProgress = [&](const Progress& p) {
        if (!cut && p.fileDone > 0) {
            EXPECT_EQ(::truncate((m_site + "/shrinks.bin").c_str(), 1000), 0);
            cut = true;
        }
    };
    Send(task, server);
    EXPECT_TRUE(cut);
    EXPECT_TRUE(tracker.UpToDate().empty());
    EXPECT_EQ(m_owner.Status().back(), "Done; 1 file not sent");
    EXPECT_EQ(m_owner.Messages(),
              (std::vector<std::string>{"These files were not sent:\nshrinks.bin: it changed while it was sent"}));
    // Nothing of it took the name on the server, and nothing is left over.
    EXPECT_EQ(NamesInFolder(server.Root()), std::vector<std::string>{});
}

TEST_F(UploadRunTest, FilesNotSentAreReportedWhenTheRunEndsEarlyToo)
{
    Put("gone.htm", "x");
    Put("b.bin", RandomBytes(4000, 9));
    FtpServer server({.file = "b.bin", .finalReply = "552 Quota exceeded."});
    CChangeTracker tracker(false);
    // The file that cannot be opened goes first, before the run ends.
    tracker.SetFolderWalk(ListedFirst({"gone.htm"}));
    tracker.SetFolderAndRescan(m_site);
    CUploadTask task(&m_owner, tracker);
    ASSERT_EQ(tracker.ToSend().at(0).m_strName, "gone.htm");
    std::filesystem::remove(m_site + "/gone.htm");
    task.SetLogin({server.HostField(), server.User(), server.Password()});
    ASSERT_TRUE(task.Start());
    ASSERT_TRUE(m_owner.WaitFinished());
    task.WaitUntilIdle();
    EXPECT_EQ(m_owner.Messages(), (std::vector<std::string>{"Sending stopped: the server has no room for more "
                                                              "files.\n" + server.HostField() + ": 552 Quota exceeded.",
                                                              "These files were not sent:\ngone.htm: it cannot be opened"}));
}

TEST_F(UploadRunTest, SendsFilesOf2GiBAndMoreWhole)
{
    const std::uint64_t size = (std::uint64_t{1} << 31) + 300;
    MakeSparseFile(m_site + "/huge.bin", size);
    SetFileTime(m_site + "/huge.bin", 1700000000);
    FtpServer server;
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    Progress beforeLast{};
    Progress last{};
    m_owner.keepProgress = false;
    m_owner.onProgress = [&](const Progress& p) {
        beforeLast = last;
        last = p;
    };
    Send(task, server);
    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_EQ(std::filesystem::file_size(server.Root() + "/huge.bin"), size);
    // Sizes past 32 bits stay whole in the figures, which fall short of the
    // whole file until the server's final reply.
    const auto total = static_cast<std::int64_t>(size);
    EXPECT_EQ(last, (Progress{total, total, total, total}));
    EXPECT_EQ(beforeLast.fileSize, total);
    EXPECT_EQ(beforeLast.runTotal, total);
    EXPECT_LT(beforeLast.fileDone, total);
    EXPECT_GT(beforeLast.fileDone, std::int64_t{1} << 31);
    EXPECT_EQ(tracker.UpToDate().size(), 1u);
    std::filesystem::remove(server.Root() + "/huge.bin");
}

// With subfolders on, each file lands in its folder, made once a run, and
// the folders go one after another: no folder is made twice, none changed
// into.
TEST_F(UploadRunTest, SendsATreeIntoItsFoldersFolderByFolder)
{
    FtpServer server;
    const std::vector<std::pair<std::string, std::string>> files = {
        {"index.htm", "home"},
        {"about.htm", "about"},
        {"css/site.css", "body {}"},
        {"img/logo.gif", RandomBytes(70000, 11)},
        {"img/banner.gif", RandomBytes(5000, 14)},
        {"img/icons/a.png", RandomBytes(3000, 12)},
        {"blog/2026/post one.htm", "hello"},
        {"\xC3\xA9t\xC3\xA9/x.htm", "summer"},
    };
    for (const auto& [path, content] : files) {
        std::filesystem::create_directories(std::filesystem::path(m_site + "/" + path).parent_path());
        Put(path, content);
    }
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    tracker.SetSubfolders(true);
    Send(task, server);

    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_TRUE(m_owner.Messages().empty());
    for (const auto& [path, content] : files)
        EXPECT_TRUE(OnServer(server, path) == content) << path;
    CChangeTracker reloaded;
    EXPECT_EQ(reloaded.UpToDate().size(), files.size());
    std::vector<std::string> made;
    std::vector<std::string> listed;
    for (const std::string& command : server.Commands()) {
        EXPECT_NE(command.rfind("CWD", 0), 0u) << command;
        if (command.rfind("MKD ", 0) == 0)
            made.push_back(command.substr(4));
        if (command.rfind("MLSD", 0) == 0 || command.rfind("LIST", 0) == 0)
            listed.push_back(command);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"blog", "blog/2026", "css", "img", "img/icons", "\xC3\xA9t\xC3\xA9"}));
    // The files on the server, for the modes a replaced file keeps, cost
    // a listing of each folder a file goes to that was there before.
    EXPECT_EQ(listed, std::vector<std::string>{"MLSD"});

    // Again with files changed in two folders: their folders are asked for
    // once more, and the server's answer that they are there changes
    // nothing; each is listed once, whatever the number of its files.
    Put("img/icons/a.png", RandomBytes(3001, 13));
    Put("img/logo.gif", RandomBytes(70001, 15));
    Put("img/banner.gif", RandomBytes(5001, 16));
    const std::size_t before = server.Commands().size();
    Send(task, server);
    EXPECT_EQ(m_owner.Status().back(), "Done");
    EXPECT_EQ(OnServer(server, "img/icons/a.png"), RandomBytes(3001, 13));
    made.clear();
    listed.clear();
    const std::vector<std::string> commands = server.Commands();
    for (std::size_t i = before; i < commands.size(); ++i) {
        if (commands[i].rfind("MKD ", 0) == 0)
            made.push_back(commands[i].substr(4));
        if (commands[i].rfind("MLSD", 0) == 0 || commands[i].rfind("LIST", 0) == 0)
            listed.push_back(commands[i]);
    }
    EXPECT_EQ(made, (std::vector<std::string>{"img", "img/icons"}));
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"MLSD img", "MLSD img/icons"}));
}

TEST_F(UploadRunTest, AFolderTheServerCannotMakeIsReportedOnceAndItsFilesAreNotRecorded)
{
    FtpServer server;
    WriteFile(server.Root() + "/img", "a file where the folder would go");
    std::filesystem::create_directories(m_site + "/img");
    Put("img/a.gif", "a");
    Put("img/b.gif", "b");
    Put("index.htm", "home");
    CChangeTracker tracker(false);
    CUploadTask task(&m_owner, tracker);
    tracker.SetSubfolders(true);
    Send(task, server);

    EXPECT_EQ(m_owner.Status().back(), "Done; 2 files not sent");
    EXPECT_EQ(OnServer(server, "index.htm"), "home");
    EXPECT_EQ(SortedNames(tracker.UpToDate()), std::vector<std::string>{"index.htm"});
    const std::vector<std::string> messages = m_owner.Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "The folder img could not be made on the server, so its files were not sent.");
    EXPECT_NE(messages[1].find("img/a.gif: its folder could not be made on the server"), std::string::npos);
    EXPECT_NE(messages[1].find("img/b.gif: its folder could not be made on the server"), std::string::npos);
    // A login for each connection, the first and one more for the two files
    // left after it: the refusals cost no connection.
    EXPECT_EQ(server.Logins(), 2);
}

} // namespace

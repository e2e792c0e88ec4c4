#include <algorithm>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "tests/support/EntryNames.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ListedFirst.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tests/upload/RecordingOwner.h"
#include "tests/upload/SiteFolderTest.h"
#include "tracker/ChangeTracker.h"
#include "upload/UploadTask.h"

namespace {

// Files the server will not take, or not under their names, cost the run
// those files alone: the others land, and the next run offers only them.
class RefusedFileTest : public SiteFolderTest {
protected:
    // One run; `first` goes at the head of the send list, whatever order
    // the folder lists in. Returns the names the run had to send.
    std::vector<std::string> Send(const std::string& host, const std::string& user, const std::string& password,
                                  const std::string& first = {})
    {
        CChangeTracker tracker(false);
        tracker.SetFolderWalk(ListedFirst({first}));
        tracker.SetFolderAndRescan(m_site);
        CUploadTask task(&m_owner, tracker);
        task.SetLogin({host, user, password});
        const std::vector<std::string> toSend = SortedNames(tracker.ToSend());
        EXPECT_TRUE(task.Start());
        EXPECT_TRUE(m_owner.WaitFinished(++m_runs));
        task.WaitUntilIdle();
        return toSend;
    }

    static std::vector<std::string> Recorded()
    {
        CChangeTracker tracker(false);
        tracker.LeaveStateFileAsItIs();
        return SortedNames(tracker.UpToDate());
    }

    RecordingOwner m_owner;
    int m_runs = 0;
};

// vsftpd refuses *.exe (deny_file): a.exe is the first file, so no rename
// has shown yet that the server renames; setup.exe comes after files that
// have. A name of 250 bytes, legal here and there, needs its temporary
// name cut to the server's limit.
TEST_F(RefusedFileTest, AFileTheServerRefusesIsReportedAndEveryOtherLands)
{
    const std::string longName = std::string(246, 'p') + ".htm";
    Put("a.exe", "MZ first");
    Put("index.htm", "<p>home</p>");
    Put("setup.exe", "MZ later");
    Put(longName, "long");
    for (int i = 0; i < 6; ++i)
        Put("page" + std::to_string(i) + ".htm", RandomBytes(3000, static_cast<unsigned>(i)));
    VsftpdServer server({.denyFile = "{*.exe}"});

    const std::vector<std::string> first = Send(server.HostField(), server.User(), server.Password(), "a.exe");
    EXPECT_EQ(first.size(), 10u);
    EXPECT_EQ(m_owner.Status().back(), "Done; 2 files not sent");
    ASSERT_FALSE(m_owner.Messages().empty());
    EXPECT_EQ(m_owner.Messages().back(), "These files were not sent:\n"
                                         "a.exe: the server refused it: 550 Permission denied.\n"
                                         "setup.exe: the server would not give it its name: 550 Permission denied.");
    std::vector<std::string> landed = first;
    landed.erase(std::remove_if(landed.begin(), landed.end(),
                                [](const std::string& name) { return name.ends_with(".exe"); }),
                 landed.end());
    EXPECT_EQ(Recorded(), landed);
    // Every file whole under its name, and no temporary copy left.
    EXPECT_EQ(NamesInFolder(server.Root()), landed);
    EXPECT_EQ(ReadFile(server.Root() + "/" + longName), "long");

    // The next run has only the refused files to send, and sends the
    // rest by renaming still.
    const std::vector<std::string> second = Send(server.HostField(), server.User(), server.Password());
    EXPECT_EQ(second, (std::vector<std::string>{"a.exe", "setup.exe"}));
    EXPECT_EQ(Recorded(), landed);
    EXPECT_EQ(NamesInFolder(server.Root()), landed);
}

} // namespace

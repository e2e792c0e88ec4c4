#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TestFiles.h"
#include "upload/RunLog.h"

namespace {

std::uint32_t ModeOf(const std::string& path)
{
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777;
}

UploadReport DoneReport()
{
    UploadReport report;
    report.start = 1797154200;
    report.end = 1797154205;
    report.outcome = UploadReport::Outcome::done;
    report.status = "Done";
    report.sent = {"index.htm"};
    report.bytesSent = 5;
    return report;
}

constexpr const char* kBlock = "run\nstart 2026-12-13T09:30:00Z\nend 2026-12-13T09:30:05Z\nhost ftp.example.net\n"
                               "sent index.htm\nfiles 1\nbytes 5\noutcome Done\n\n";

// The log names the user's hosts and files: it is the user's alone, made
// so or made so again.
TEST(RunLogTest, IsReadableByItsUserAlone)
{
    UseFreshStateFolder();
    AppendToRunLog("ftp.example.net", DoneReport());
    EXPECT_EQ(ReadFile(RunLogPath()), kBlock);
    EXPECT_EQ(ModeOf(RunLogPath()), 0600u);
    ::chmod(RunLogPath().c_str(), 0644);
    AppendToRunLog("ftp.example.net", DoneReport());
    EXPECT_EQ(ModeOf(RunLogPath()), 0600u);
}

// A run whose block a full disk cut short leaves the blocks before it
// whole, and the next starts on a line of its own.
TEST(RunLogTest, ABlockCutShortDoesNotRunIntoTheNext)
{
    UseFreshStateFolder();
    AppendToRunLog("ftp.example.net", DoneReport());
    const std::string cut = ReadFile(RunLogPath()) + "run\nstart 2026-12-13T09:31:00Z\nend 2026";
    WriteFile(RunLogPath(), cut);
    AppendToRunLog("ftp.example.net", DoneReport());
    EXPECT_EQ(ReadFile(RunLogPath()), cut + "\n" + kBlock);
}

} // namespace

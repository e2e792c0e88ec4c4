#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "framework/net/FtpConnection.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/InternetFile.h"
#include "tests/support/TestTemporaryNames.h"
#include "framework/net/InternetSession.h"
#include "tests/support/EntryNames.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestTemporaryNames.h"

// The CInternetException that `action` throws; one of code 0 when it
// throws none.
inline CInternetException FailureOf(const std::function<void()>& action)
{
    try {
        action();
    } catch (const CInternetException& e) {
        return e;
    }
    return CInternetException(0);
}

inline std::uint32_t ErrorCodeOf(const std::function<void()>& action)
{
    return FailureOf(action).m_dwError;
}

// Writes as the upload run does: in chunks of 256 bytes.
inline void WriteInChunks(CInternetFile& file, const std::string& content)
{
    for (std::size_t at = 0; at < content.size(); at += 256)
        file.Write(content.data() + at, std::min<std::size_t>(256, content.size() - at));
}

// Sends 20,000 bytes as page.htm, over "the good old copy", to a server
// that keeps only the first 1,000 and says nothing of it: the cut copy
// never takes the name, and goes.
inline void ExpectTheCutCopyNeverTakesTheName(CFtpConnection& connection, const std::string& root)
{
    auto file = connection.OpenFile("page.htm", Temporary("page.htm"));
    WriteInChunks(*file, RandomBytes(20000, 3));
    const CInternetException failure = FailureOf([&] { file->Close(); });
    EXPECT_EQ(failure.m_dwError, ERROR_INTERNET_EXTENDED_ERROR);
    EXPECT_EQ(failure.Detail(), "the server holds 1000 bytes of the file's 20000");
    EXPECT_EQ(failure.Refused(), Refusal::thisFile);
    EXPECT_EQ(ReadFile(root + "/page.htm"), "the good old copy");
    EXPECT_FALSE(std::filesystem::exists(root + "/" + Temporary("page.htm")));
}

// Sends a.htm over "old" to a server that refuses every rename: the copy
// goes, the old one keeps the name, and the connection stores on, here
// straight under the name. Returns the refusal, for its words.
inline CInternetException ExpectARefusedRenameToLeaveAllAsItWas(CFtpConnection& connection, const std::string& root)
{
    WriteFile(root + "/a.htm", "old");
    auto file = connection.OpenFile("a.htm", Temporary("a.htm"));
    file->Write("first", 5);
    const CInternetException refusal = FailureOf([&] { file->Close(); });
    EXPECT_EQ(refusal.Refused(), Refusal::rename);
    file.reset();
    EXPECT_EQ(ReadFile(root + "/a.htm"), "old");
    EXPECT_EQ(NamesInFolder(root), std::vector<std::string>{"a.htm"});
    EXPECT_TRUE(connection.IsSound());
    file = connection.OpenFile("a.htm", "");
    file->Write("again", 5);
    file->Close();
    EXPECT_EQ(ReadFile(root + "/a.htm"), "again");
    return refusal;
}

class FtpTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitInternet()); }

    std::unique_ptr<CFtpConnection> Connect(const FtpServer& server)
    {
        return m_session.GetFtpConnection(server.HostField(), server.User(), server.Password());
    }

    void Store(CFtpConnection& connection, const std::string& name, const std::string& content)
    {
        auto file = connection.OpenFile(name, Temporary(name));
        WriteInChunks(*file, content);
        file->Close();
    }

    CInternetSession m_session;
};

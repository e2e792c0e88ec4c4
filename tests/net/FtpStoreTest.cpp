/*
 * Stores files through CFtpConnection to the FtpServer test server, then checks both the folder on
 * disk and the server's command log. Each file is opened under its final name with Temporary(name)
 * beside it, written (mostly in 256-byte chunks) and closed. The checks expect STOR to the
 * temporary name, then RNFR/RNTO onto the name at Close, so the old copy keeps the name until the
 * new one is whole. Discard, a failed Close or destroying an unclosed file leaves the old copy.
 * Names the protocol cannot carry are refused before any command is sent, and later stores still
 * go through.
 */
#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <stdexcept>

#include "tests/net/FtpTestSupport.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestTemporaryNames.h"

namespace {

class FtpStoreTest : public FtpTest {
protected:
    // gtest makes a new fixture for each test, so each test gets a fresh default server. Tests
    // that need options start their own.
    FtpServer m_server;
};

// 257 bytes go as chunks of 256 and 1, and size 0 opens and closes with nothing written.
TEST_F(FtpStoreTest, FilesOfEverySizeArriveWholeOverOneLogin)
{
    // Around the chunk size and around the sizes in which writes are
    // gathered and handed on.
    const std::size_t sizes[] = {0, 1, 255, 256, 257, 1 << 20, (1 << 20) + 1, (3 << 20) + 100};
    auto connection = Connect(m_server);
    for (std::size_t size : sizes)
        Store(*connection, "file" + std::to_string(size), RandomBytes(size, static_cast<unsigned>(size)));
    // Closing first lets Connections() and Logins() count everything the eight stores took: one of
    // each.
    connection->Close();

    for (std::size_t size : sizes) {
        const std::string stored = ReadFile(m_server.Root() + "/file" + std::to_string(size));
        EXPECT_TRUE(stored == RandomBytes(size, static_cast<unsigned>(size))) << "size " << size;
    }
    EXPECT_EQ(m_server.Connections(), 1);
    EXPECT_EQ(m_server.Logins(), 1);
}

TEST_F(FtpStoreTest, StoresActiveBinaryBesideTheBareNameAndRenamesWithoutChangingDirectory)
{
    auto connection = Connect(m_server);
    Store(*connection, "index.htm", "<html>");
    Store(*connection, "logo.gif", "GIF89a");

    int users = 0;
    std::vector<std::string> stores;
    std::vector<std::string> renames;
    for (const std::string& command : m_server.Commands()) {
        // A command with no space gives npos, and substr then keeps the whole command as the verb.
        const std::string verb = command.substr(0, command.find(' '));
        EXPECT_TRUE(verb != "CWD" && verb != "CDUP" && verb != "PASV" && verb != "EPSV" && verb != "MKD" &&
                    verb != "APPE" && verb != "REST")
            << command;
        EXPECT_NE(command, "TYPE A");
        users += verb == "USER";
        if (verb == "STOR")
            stores.push_back(command);
        if (verb == "RNFR" || verb == "RNTO")
            renames.push_back(command);
    }
    EXPECT_EQ(users, 1);
    EXPECT_EQ(stores, (std::vector<std::string>{"STOR " + Temporary("index.htm"), "STOR " + Temporary("logo.gif")}));
    EXPECT_EQ(renames, (std::vector<std::string>{"RNFR " + Temporary("index.htm"), "RNTO index.htm",
                                                 "RNFR " + Temporary("logo.gif"), "RNTO logo.gif"}));
    EXPECT_EQ(ReadFile(m_server.Root() + "/index.htm"), "<html>");
    // The temporary copy is gone once the rename gives it the name.
    EXPECT_FALSE(std::filesystem::exists(m_server.Root() + "/" + Temporary("index.htm")));
    const auto commands = m_server.Commands();
    EXPECT_NE(std::find(commands.begin(), commands.end(), "TYPE I"), commands.end());
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(), [](const std::string& c) {
        return c.rfind("EPRT ", 0) == 0 || c.rfind("PORT ", 0) == 0;
    }));
}

// A server that says the file is complete when it took only its first
// 1,000 bytes: the cut copy never takes the name, and goes.
TEST_F(FtpStoreTest, AFileTheServerHoldsOnlyPartOfNeverTakesItsName)
{
    // The server keeps 1,000 of the 20,000 bytes the helper sends and still reports the store as
    // complete.
    FtpServer server({.file = "page.htm", .cutAfterBytes = 1000});
    WriteFile(server.Root() + "/page.htm", "the good old copy");
    auto connection = Connect(server);
    ExpectTheCutCopyNeverTakesTheName(*connection, server.Root());
    // The connection holds: the next file goes.
    Store(*connection, "next.htm", "next");
    EXPECT_EQ(ReadFile(server.Root() + "/next.htm"), "next");
}

TEST_F(FtpStoreTest, ReplacesAFileOfTheSameName)
{
    // The old content is longer than the new, so any bytes left over from it would show in the
    // comparison.
    WriteFile(m_server.Root() + "/page.htm", std::string(5000, 'x'));
    auto connection = Connect(m_server);
    Store(*connection, "page.htm", "new");
    EXPECT_EQ(ReadFile(m_server.Root() + "/page.htm"), "new");
}

TEST_F(FtpStoreTest, NamesReachTheServerByteForByte)
{
    // Each name holds something that URL or command syntax could read: spaces at the ends, %
    // escapes that must stay undecoded, ;type= suffixes, # and ?, a backslash, quotes, UTF-8,
    // Latin-1 bytes and DEL.
    const std::string names[] = {
        "with space.htm",
        " leading and trailing ",
        "100%.htm",
        "%41%2F.htm",
        "a;type=a",
        "page.htm;type=d",
        "hash#anchor.htm",
        "what?q=1&r=2.htm",
        "plus+equals=.htm",
        "back\\slash",
        "quotes\"'`.htm",
        "..two.dots..",
        "~tilde",
        "caf\xc3\xa9 \xe2\x82\xac.htm",
        "latin1 \xe9\xff.htm",
        "del\x7f.htm",
    };
    auto connection = Connect(m_server);
    for (const std::string& name : names)
        Store(*connection, name, "content of " + name);

    std::vector<std::string> stores;
    std::vector<std::string> renamedTo;
    for (const std::string& command : m_server.Commands()) {
        if (command.rfind("STOR ", 0) == 0)
            stores.push_back(command.substr(5));
        if (command.rfind("RNTO ", 0) == 0)
            renamedTo.push_back(command.substr(5));
    }
    std::vector<std::string> temporary;
    for (const std::string& name : names)
        temporary.push_back(Temporary(name));
    // STOR arguments must equal the temporary names, and RNTO arguments the names themselves, in
    // the order stored.
    EXPECT_EQ(stores, temporary);
    EXPECT_EQ(renamedTo, std::vector<std::string>(std::begin(names), std::end(names)));
    for (const std::string& name : names) {
        ASSERT_TRUE(std::filesystem::exists(m_server.Root() + "/" + name)) << name;
        EXPECT_EQ(ReadFile(m_server.Root() + "/" + name), "content of " + name);
    }
}

TEST_F(FtpStoreTest, NamesThatFtpCannotCarryAreRefusedBeforeAnythingIsSent)
{
    // Empty, dot and dot-dot parts, leading, trailing or doubled slashes, and control bytes. One
    // name carries CR LF and a second command. The nul name is built with its length, 8, since the
    // char* constructor would stop at the nul.
    const std::string names[] = {
        "",
        ".",
        "..",
        "/page.htm",
        "dir/",
        "dir//page.htm",
        "dir/../page.htm",
        "../page.htm",
        "dir/./page.htm",
        "dir/line\nfeed/page.htm",
        "page.htm\r\nDELE index.htm",
        "line\nfeed",
        "carriage\r",
        std::string("nul\0.htm", 8),
        "tab\t.htm",
        "\x1b[0m",
    };
    auto connection = Connect(m_server);
    // Comparing the command count before and after shows that a refused name sends nothing at all.
    const std::size_t commandsBefore = m_server.Commands().size();
    for (const std::string& name : names)
        EXPECT_EQ(ErrorCodeOf([&] { connection->OpenFile(name, Temporary(name)); }), ERROR_INTERNET_INVALID_URL) << name;
    EXPECT_EQ(m_server.Commands().size(), commandsBefore);

    // The connection serves on.
    Store(*connection, "after.htm", "fine");
    EXPECT_EQ(ReadFile(m_server.Root() + "/after.htm"), "fine");
    EXPECT_EQ(m_server.Logins(), 1);
}

TEST_F(FtpStoreTest, AFileNotClosedLeavesTheOldCopyUnderItsName)
{
    // Both sizes end with bytes that were still gathered, not yet sent;
    // the last opens the file and writes nothing.
    const std::size_t sizes[] = {1000, (3 << 20) / 2 + 10, 0};
    // (3 << 20) / 2 + 10 is 1,572,874 bytes. Each size gets its own file name, old copy and
    // connection.
    for (std::size_t size : sizes) {
        const std::string name = "page" + std::to_string(size) + ".htm";
        WriteFile(m_server.Root() + "/" + name, "the good old copy");
        auto connection = Connect(m_server);
        auto file = connection->OpenFile(name, Temporary(name));
        WriteInChunks(*file, RandomBytes(size));
        // Destroying the file without Close must not throw and must leave the old copy under the
        // name.
        EXPECT_NO_THROW(file.reset());
        EXPECT_EQ(ReadFile(m_server.Root() + "/" + name), "the good old copy") << size;
        m_server.WaitForDisconnect();
    }
}

TEST_F(FtpStoreTest, TheNameAppearsOnlyWhenTheFileIsWhole)
{
    auto connection = Connect(m_server);
    auto file = connection->OpenFile("new.htm", Temporary("new.htm"));
    // The temporary copy exists from OpenFile on, before any byte is written, while the name stays
    // free until Close.
    EXPECT_TRUE(std::filesystem::exists(m_server.Root() + "/" + Temporary("new.htm")));
    EXPECT_FALSE(std::filesystem::exists(m_server.Root() + "/new.htm"));
    file->Write("abc", 3);
    file->Close();
    EXPECT_EQ(ReadFile(m_server.Root() + "/new.htm"), "abc");
    EXPECT_FALSE(std::filesystem::exists(m_server.Root() + "/" + Temporary("new.htm")));
}

TEST_F(FtpStoreTest, ADiscardedFileLeavesNothingBehind)
{
    WriteFile(m_server.Root() + "/page.htm", "old");
    auto connection = Connect(m_server);
    auto file = connection->OpenFile("page.htm", Temporary("page.htm"));
    WriteInChunks(*file, RandomBytes(100000));
    // Discard after 100,000 bytes: the temporary copy goes and no rename follows.
    file->Discard();
    EXPECT_EQ(ReadFile(m_server.Root() + "/page.htm"), "old");
    EXPECT_FALSE(std::filesystem::exists(m_server.Root() + "/" + Temporary("page.htm")));
    // The connection serves on.
    Store(*connection, "after.htm", "fine");
    EXPECT_EQ(ReadFile(m_server.Root() + "/after.htm"), "fine");
    EXPECT_EQ(m_server.Logins(), 1);
}

TEST_F(FtpStoreTest, AClosedFileTakesNoMoreBytes)
{
    auto connection = Connect(m_server);
    auto file = connection->OpenFile("done.htm", Temporary("done.htm"));
    file->Write("abc", 3);
    file->Close();
    // A second Close does nothing, while a Write after Close throws std::logic_error.
    EXPECT_NO_THROW(file->Close());
    EXPECT_THROW(file->Write("d", 1), std::logic_error);
    EXPECT_EQ(ReadFile(m_server.Root() + "/done.htm"), "abc");
}

// Files of subfolders go into folders made for them, the temporary copy
// beside the file; a store into a folder that is not there is refused and
// the connection serves on.
TEST_F(FtpStoreTest, StoresIntoFoldersItMakes)
{
    auto connection = Connect(m_server);
    // MakeFolder returns false without throwing when the folder exists. Names with a space and
    // UTF-8 go through as they are.
    EXPECT_TRUE(connection->MakeFolder("img"));
    EXPECT_TRUE(connection->MakeFolder("img/big pics \xC3\xA9"));
    EXPECT_FALSE(connection->MakeFolder("img")); // there already
    Store(*connection, "img/big pics \xC3\xA9/logo.gif", "GIF89a");
    Store(*connection, "img/index.htm", "in img");
    EXPECT_EQ(ReadFile(m_server.Root() + "/img/big pics \xC3\xA9/logo.gif"), "GIF89a");
    EXPECT_EQ(ReadFile(m_server.Root() + "/img/index.htm"), "in img");

    // A store into a folder that does not exist fails with ERROR_INTERNET_EXTENDED_ERROR, and the
    // next store still goes through on the same login.
    EXPECT_EQ(ErrorCodeOf([&] { connection->OpenFile("missing/page.htm", Temporary("missing/page.htm")); }), ERROR_INTERNET_EXTENDED_ERROR);
    Store(*connection, "after.htm", "fine");
    EXPECT_EQ(ReadFile(m_server.Root() + "/after.htm"), "fine");
    EXPECT_EQ(m_server.Logins(), 1);
    // No command starts with CWD: every path goes whole in the commands' arguments.
    for (const std::string& command : m_server.Commands())
        EXPECT_NE(command.rfind("CWD", 0), 0u) << command;
}

} // namespace

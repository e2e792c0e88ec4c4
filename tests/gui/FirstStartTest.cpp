#include <QApplication>
#include <QTest>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestFiles.h"
#include "framework/files/StateLock.h"
#include "tracker/ChangeTracker.h"

namespace {

class FirstStartTest : public GuiTest {
protected:
    static void FillIn(QWidget& w, const std::string& folder)
    {
        Field(w, IDC_PAGE_FOLDER)->setText(QString::fromStdString(folder));
        Field(w, IDC_USER)->setText("member");
        Field(w, IDC_PASSWORD)->setText("secret");
        Field(w, IDC_REENTER)->setText("secret");
        Button(w, IDOK)->click();
    }
};

struct FileStamp {
    std::string content;
    std::int64_t modifiedNs;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return {ReadFile(path), st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
}

TEST_F(FirstStartTest, ClosingTheFormEndsTheProgramAndWritesNothing)
{
    const std::pair<const char*, std::function<void(QWidget&)>> ways[] = {
        {"Escape", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); }},
        {"the close box", [](QWidget& w) { w.close(); }},
        {"the window's own menu", [](QWidget& w) { ChooseFromTheWindowsMenu(w, "&Close"); }},
    };
    for (const auto& [way, close] : ways) {
        SCOPED_TRACE(way);
        ModalScript script;
        script.When("Tolvark configuration", [&, &close = close](QWidget& w) {
            EXPECT_FALSE(Button(w, IDCANCEL)->isEnabled());
            // The first thing a newcomer sees is already the program's.
            EXPECT_EQ(QGuiApplication::desktopFileName(), "tolvark");
            EXPECT_FALSE(QApplication::windowIcon().isNull());
            EXPECT_EQ(w.windowIcon().cacheKey(), QApplication::windowIcon().cacheKey());
            close(w);
            EXPECT_FALSE(w.isVisible());
        });
        // Had the main window opened, the script would stall in it.
        EXPECT_FALSE(TheTestApp().InitInstance());
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
        EXPECT_FALSE(std::filesystem::exists(StatePath()));
    }
}

TEST_F(FirstStartTest, AStateFileFromBeforeIsLeftAsItWas)
{
    {
        CChangeTracker tracker;
        tracker.SetFolderAndRescan(m_site);
        tracker.SetUpToDate({{"index.htm", 5, 100}});
    }
    const FileStamp before = StampOf(StatePath());
    ModalScript script;
    script.When("Tolvark configuration", [](QWidget& w) { QTest::keyClick(&w, Qt::Key_Escape); });
    EXPECT_FALSE(TheTestApp().InitInstance());
    EXPECT_TRUE(StampOf(StatePath()) == before);
    EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
}

TEST_F(FirstStartTest, TheFilledInFormOpensTheWindowWithTheLogin)
{
    Put("index.htm", "hello");
    ModalScript script;
    script.When("Tolvark configuration", [&](QWidget& w) { FillIn(w, m_site); })
        .When("Tolvark utility", [&](QWidget& w) {
            EXPECT_EQ(TextOf(w, IDC_CHANGES), "Folder " + m_site + " 1 files to send (5 bytes)\r\nFiles to send:\r\n\r\n"
                                                  "index.htm\t5\r\n");
            EXPECT_EQ(StoredSetting("HostData", "User"), "member");
            Button(w, IDC_CONFIGURE)->click();
        })
        .When("Tolvark configuration", [&](QWidget& w) {
            // Later the form has its usual Cancel, and closing it only
            // closes it.
            EXPECT_TRUE(Button(w, IDCANCEL)->isEnabled());
            w.close();
        })
        .When("Tolvark utility", [&](QWidget& w) { Button(w, IDCANCEL)->click(); });
    EXPECT_FALSE(TheTestApp().InitInstance());
    EXPECT_EQ(StoredSetting("HostData", "Host"), "ftp.larkhaven.example");
    EXPECT_EQ(StoredSetting("HostData", "Password"), "secret");
    EXPECT_EQ(StoredSetting("Files", "Folder"), m_site);
    EXPECT_TRUE(std::filesystem::exists(StatePath()));
}

TEST_F(FirstStartTest, WhereNothingCanBeStoredTheWindowStillHasTheLoginAndDoesNotAskAgain)
{
    const std::string blocked = MakeTempFolder() + "/not-a-folder";
    WriteFile(blocked, "");
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    ModalScript script;
    script.When("Tolvark configuration", [&](QWidget& w) { FillIn(w, m_site); })
        .When("Tolvark utility", [&](QWidget& w) {
            EXPECT_NE(TextOf(w, IDC_CHANGES).find("Folder " + m_site), std::string::npos);
            Button(w, IDCANCEL)->click();
        });
    EXPECT_FALSE(TheTestApp().InitInstance());
}

// Another program at work on the record: the window says who, and does
// not open.
TEST_F(FirstStartTest, ARecordInUseKeepsTheWindowShutAndSaysByWhom)
{
    StoreSettings("ftp.example", "member", "secret", m_site);
    const CStateLock companion(GetStateFilePath(), "tolvark-sync");
    ASSERT_TRUE(companion.Held());
    // Had the main window opened, the test would wait in it for ever.
    EXPECT_FALSE(TheTestApp().InitInstance());
    const std::vector<MessageBoxTesting::Shown> shown = MessageBoxTesting::TakeShown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "The record of sent files, " + GetStateFilePath() + ", is in use by process " +
                                 std::to_string(::getpid()) + " (tolvark-sync). Start Tolvark again when it has ended.");
    EXPECT_EQ(shown[0].type, MB_OK | MB_ICONEXCLAMATION);
    EXPECT_FALSE(std::filesystem::exists(StatePath()));
}

} // namespace

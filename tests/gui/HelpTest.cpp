// F1 opens the manual at the part for the window in front, through the
// desktop; the desktop's opening of file addresses is taken over here, so
// that no browser starts.
#include <QDesktopServices>
#include <QDir>
#include <QTest>
#include <QTextBrowser>
#include <QUrl>
#include <filesystem>

#include "framework/gui/WinApp.h"
#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestFiles.h"
#include "ui/AboutDlg.h"
#include "ui/ConfigDlg.h"
#include "ui/DetailsDlg.h"
#include "ui/MainDlg.h"

namespace {

using Shown = MessageBoxTesting::Shown;

// The manual of the source tree, as it is installed.
// From the source tree, not __FILE__: a packager's build maps source paths
// (-ffile-prefix-map) to relative ones.
const std::string kManual = TOLVARK_SOURCE_DIR "/doc/manual.html";

// Keeps the addresses the desktop is asked to open. QDesktopServices hands
// them to the slot setSource, which passes them on to doSetSource; nothing
// is loaded.
class OpenedUrls : public QTextBrowser {
public:
    std::vector<QUrl> urls;

protected:
    void doSetSource(const QUrl& url, QTextDocument::ResourceType) override { urls.push_back(url); }
};

class HelpTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        QDesktopServices::setUrlHandler("file", &m_opened, "setSource");
    }

    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("file");
        TheTestApp().m_strHelpFilePath.clear();
        GuiTest::TearDown();
    }

    // Opens the main window, the configuration, the details and the About
    // box in turn and presses F1 in each.
    void PressF1InEachDialog()
    {
        StoreSettings("h", "member", "p", m_site);
        CMainDlg main;
        {
            ModalScript script;
            script.When("Tolvark utility", [&](QWidget& w) {
                w.activateWindow();
                ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
                QTest::keyClick(&w, Qt::Key_F1);
                Button(w, IDCANCEL)->click();
            });
            main.DoModal();
        }
        CConfigDlg config;
        config.m_settings.host = "h";
        config.m_settings.user = "member";
        config.m_settings.password = "p";
        config.m_settings.pageFolder = m_site;
        {
            ModalScript script;
            script.When("Tolvark configuration", [&](QWidget& w) {
                QTest::keyClick(&w, Qt::Key_F1);
                Button(w, IDCANCEL)->click();
            });
            config.DoModal();
        }
        CDetailsDlg details;
        details.m_strText = "Folder /w 0 files to send (0 bytes)\r\n";
        {
            ModalScript script;
            script.When("Transfer details", [&](QWidget& w) {
                QTest::keyClick(&w, Qt::Key_F1);
                Button(w, IDOK)->click();
            });
            details.DoModal();
        }
        CAboutDlg about;
        {
            ModalScript script;
            script.When("About Tolvark", [&](QWidget& w) {
                QTest::keyClick(&w, Qt::Key_F1);
                Button(w, IDOK)->click();
            });
            about.DoModal();
        }
        EXPECT_EQ(TheTestApp().m_helpTopics, (std::vector<std::uint32_t>{0x20081, 0x20082, 0x20083, 0x20064}));
    }

    static QUrl PartOfTheManual(const char* id)
    {
        QUrl url = QUrl::fromLocalFile(QString::fromStdString(kManual));
        url.setFragment(QString::fromLatin1(id));
        return url;
    }

    static void ExpectFailedToLaunch(const std::vector<Shown>& shown, std::size_t count)
    {
        ASSERT_EQ(shown.size(), count);
        for (const Shown& box : shown) {
            EXPECT_EQ(box.text, "Failed to launch help.");
            EXPECT_EQ(box.type, static_cast<unsigned>(MB_OK | MB_ICONEXCLAMATION));
        }
    }

    OpenedUrls m_opened;
};

TEST_F(HelpTest, F1InEachDialogOpensItsPartOfTheManual)
{
    ASSERT_TRUE(std::filesystem::is_regular_file(kManual)) << kManual;
    TheTestApp().m_strHelpFilePath = kManual;
    PressF1InEachDialog();
    // Closing the main window asked to quit help: that opens nothing.
    EXPECT_EQ(m_opened.urls, (std::vector<QUrl>{PartOfTheManual("main-window"), PartOfTheManual("configuration"),
                                                PartOfTheManual("details"), PartOfTheManual("about")}));
    EXPECT_TRUE(MessageBoxTesting::TakeShown().empty());
    // Each part is there to be opened at.
    const std::string manual = ReadFile(kManual);
    for (const char* id : {"main-window", "configuration", "details", "about"})
        EXPECT_NE(manual.find(std::string("<section id=\"") + id + "\""), std::string::npos) << id;
}

TEST_F(HelpTest, WithoutTheManualF1SaysItFailedToLaunchHelp)
{
    const std::string folder = MakeTempFolder();
    TheTestApp().m_strHelpFilePath = folder + "/manual.html";
    PressF1InEachDialog();
    ExpectFailedToLaunch(MessageBoxTesting::TakeShown(), 4);
    EXPECT_TRUE(m_opened.urls.empty());

    // A folder of the manual's name is no manual either.
    std::filesystem::create_directory(folder + "/manual.html");
    EXPECT_FALSE(TheTestApp().WinHelp(0x20064, HELP_CONTEXT));
    ExpectFailedToLaunch(MessageBoxTesting::TakeShown(), 1);
    EXPECT_TRUE(m_opened.urls.empty());
}

TEST_F(HelpTest, WhenTheDesktopCannotOpenTheManualF1SaysItFailedToLaunchHelp)
{
    const std::string manual = MakeTempFolder() + "/manual.html";
    WriteFile(manual, "<!DOCTYPE html><title>Manual</title>");
    TheTestApp().m_strHelpFilePath = manual;
    // A handler the desktop cannot call: opening fails.
    QDesktopServices::setUrlHandler("file", &m_opened, "noSuchSlot");
    PressF1InEachDialog();
    ExpectFailedToLaunch(MessageBoxTesting::TakeShown(), 4);
    EXPECT_TRUE(m_opened.urls.empty());
}

TEST_F(HelpTest, ATopicWithoutAPartOpensTheManualAtItsStartAndQuittingOpensNothing)
{
    const std::string manual = MakeTempFolder() + "/manual.html";
    WriteFile(manual, "<!DOCTYPE html><title>Manual</title>");
    TheTestApp().m_strHelpFilePath = manual;
    EXPECT_TRUE(TheTestApp().WinHelp(0x20099, HELP_CONTEXT));
    EXPECT_TRUE(TheTestApp().WinHelp(0, HELP_QUIT));
    EXPECT_EQ(m_opened.urls, (std::vector<QUrl>{QUrl::fromLocalFile(QString::fromStdString(manual))}));
    EXPECT_FALSE(m_opened.urls.front().hasFragment());
    EXPECT_TRUE(MessageBoxTesting::TakeShown().empty());
}

TEST_F(HelpTest, TheInstalledManualIsLookedForBesideTheProgram)
{
    // bin/TOLVARK reads share/doc/tolvark/manual.html of the same tree.
    const std::filesystem::path tree =
        std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()).parent_path();
    EXPECT_EQ(TheTestApp().GetHelpFilePath(), (tree / "share/doc/tolvark/manual.html").string());
    TheTestApp().m_strHelpFilePath = "/elsewhere/manual.html";
    EXPECT_EQ(TheTestApp().GetHelpFilePath(), "/elsewhere/manual.html");
}

} // namespace

#include <QCheckBox>
#include <QFileDialog>
#include <QTest>
#include <cstdlib>
#include <filesystem>

#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestFiles.h"
#include "ui/ConfigDlg.h"

namespace {

using Shown = MessageBoxTesting::Shown;

class ConfigDlgTest : public GuiTest {
protected:
    // Opens the dialog with the four texts and runs step inside it.
    int Run(const std::vector<std::string>& texts, std::function<void(QWidget&)> step)
    {
        m_dlg.m_settings.host = texts[0];
        m_dlg.m_settings.user = texts[1];
        m_dlg.m_settings.password = texts[2];
        m_dlg.m_settings.pageFolder = texts[3];
        ModalScript script;
        script.When("Tolvark configuration", [&](QWidget& w) {
            step(w);
            if (w.isVisible())
                m_dlg.EndDialog(IDCANCEL);
        });
        return m_dlg.DoModal();
    }

    static void Fill(QWidget& w, const std::string& host, const std::string& user, const std::string& password,
                     const std::string& reenter)
    {
        Field(w, IDC_HOST)->setText(QString::fromStdString(host));
        Field(w, IDC_USER)->setText(QString::fromStdString(user));
        Field(w, IDC_PASSWORD)->setText(QString::fromStdString(password));
        Field(w, IDC_REENTER)->setText(QString::fromStdString(reenter));
    }

    // Presses OK and returns the message boxes it showed.
    static std::vector<Shown> PressOk(QWidget& w)
    {
        Button(w, IDOK)->click();
        return MessageBoxTesting::TakeShown();
    }

    CConfigDlg m_dlg;
};

const unsigned kStop = MB_OK | MB_ICONSTOP;

const std::string kHostForms =
    "Write a host name, with \":port\" after it for another port than the usual, and ftp://, ftps:// (FTP with "
    "TLS; implicit TLS on port 990) or sftp:// (SFTP) before it to choose how files are sent:\n"
    "ftp.larkhaven.example\nftps://ftp.larkhaven.example\nsftp://ftp.larkhaven.example:2222";

std::string BadHost(const std::string& host)
{
    return "The host \"" + host + "\" cannot be used. " + kHostForms;
}

// Shows nothing of the field: the password would be on the screen.
const std::string kLoginInHost =
    "The host field cannot hold a login name or password: they go in their own fields. " + kHostForms;

TEST_F(ConfigDlgTest, ReportsTheFirstFailingCheckOnEachPress)
{
    struct Case {
        const char* what;
        std::string host, user, password, reenter;
        Shown expected;
    };
    const Shown passwords{"Passwords you have entered are different\nPlease try again", "Error entering password",
                          kStop, "Tolvark configuration"};
    const std::vector<Case> cases = {
        {"passwords differ, and no name", "h", "", "a", "b", passwords},
        {"passwords differ in letter case", "h", "u", "Secret", "secret", passwords},
        {"no name", "h", "", "a", "a", {"You MUST enter valid name", "TOLVARK", kStop, "Tolvark configuration"}},
        {"no host", "", "u", "a", "a",
         {"You MUST enter valid host name\n(like ftp.larkhaven.example)", "TOLVARK", kStop,
          "Tolvark configuration"}},
        {"another scheme", "http://h", "u", "a", "a", {BadHost("http://h"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"a path after the host", "sftp://h/dir", "u", "a", "a",
         {BadHost("sftp://h/dir"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"a port out of range", "ftps://h:65536", "u", "a", "a",
         {BadHost("ftps://h:65536"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"a plain host with a path", "ftp.example.net/www", "u", "a", "a",
         {BadHost("ftp.example.net/www"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"a plain host with a port and a path", "127.0.0.1:41733/www", "u", "a", "a",
         {BadHost("127.0.0.1:41733/www"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"a plain host with a port out of range", "ftp.example.net:70000", "u", "a", "a",
         {BadHost("ftp.example.net:70000"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"a login and password before the host", "webmaster:s3cret@ftp.example.net", "u", "a", "a",
         {kLoginInHost, "TOLVARK", kStop, "Tolvark configuration"}},
        {"the same after a scheme", "ftps://webmaster:s3cret@ftp.example.net", "u", "a", "a",
         {kLoginInHost, "TOLVARK", kStop, "Tolvark configuration"}},
        {"a bad host with no password either", "ftp://", "u", "", "",
         {BadHost("ftp://"), "TOLVARK", kStop, "Tolvark configuration"}},
        {"no password at all", "h", "u", "", "",
         {"You MUST enter your password", "TOLVARK", kStop, "Tolvark configuration"}},
    };
    const int result = Run({"", "", "", "/site"}, [&](QWidget& w) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            Fill(w, c.host, c.user, c.password, c.reenter);
            const std::vector<Shown> shown = PressOk(w);
            ASSERT_EQ(shown.size(), 1u);
            EXPECT_EQ(shown[0].text, c.expected.text);
            EXPECT_EQ(shown[0].caption, c.expected.caption);
            EXPECT_EQ(shown[0].type, c.expected.type);
            EXPECT_EQ(shown[0].owner, c.expected.owner);
            EXPECT_TRUE(w.isVisible());
            // The entries stay as the user left them.
            EXPECT_EQ(Field(w, IDC_REENTER)->text().toStdString(), c.reenter);
        }
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ConfigDlgTest, OkHandsBackExactlyWhatTheFieldsHold)
{
    const int result = Run({"", "", "", "/old"}, [&](QWidget& w) {
        Fill(w, " ", "  name ", " ", " ");
        Field(w, IDC_PAGE_FOLDER)->setText("");
        EXPECT_TRUE(PressOk(w).empty());
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dlg.m_settings.host, " ");
    EXPECT_EQ(m_dlg.m_settings.user, "  name ");
    EXPECT_EQ(m_dlg.m_settings.password, " ");
    EXPECT_EQ(m_dlg.m_settings.pageFolder, "");
}

// What the Host field may name is the Internet part's to read; the dialog
// takes whatever it reads.
TEST_F(ConfigDlgTest, TakesAHostFieldThatNamesASchemeAndAPort)
{
    const int result = Run({"", "", "", "/site"}, [&](QWidget& w) {
        Fill(w, "SFTP://[::1]:2222/", "u", "p", "p");
        EXPECT_TRUE(PressOk(w).empty());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dlg.m_settings.host, "SFTP://[::1]:2222/");
}

// SFTP logs in with keys, and many such accounts have no password.
TEST_F(ConfigDlgTest, TakesNoPasswordForAnSftpHostOnly)
{
    const int result = Run({"", "", "", "/site"}, [&](QWidget& w) {
        Fill(w, "ftps://h", "u", "", "");
        const std::vector<Shown> shown = PressOk(w);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "You MUST enter your password");
        Fill(w, "sftp://h", "u", "", "");
        EXPECT_TRUE(PressOk(w).empty());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dlg.m_settings.host, "sftp://h");
    EXPECT_EQ(m_dlg.m_settings.password, "");
}

TEST_F(ConfigDlgTest, OpensWithTheStoredPasswordTypedTwice)
{
    const int result = Run({"ftp.example", "user", "p\xC3\xA4ss", "/site"}, [&](QWidget& w) {
        EXPECT_EQ(Field(w, IDC_PAGE_FOLDER)->text(), "/site");
        EXPECT_EQ(Field(w, IDC_HOST)->text(), "ftp.example");
        EXPECT_EQ(Field(w, IDC_REENTER)->text(), QString::fromUtf8("p\xC3\xA4ss"));
        EXPECT_EQ(Field(w, IDC_PASSWORD)->echoMode(), QLineEdit::Password);
        EXPECT_EQ(Field(w, IDC_REENTER)->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(PressOk(w).empty());
    });
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(m_dlg.m_settings.password, "p\xC3\xA4ss");
}

TEST_F(ConfigDlgTest, CancelIsDisabledWhileTheLoginIsIncompleteAtOpening)
{
    for (int missing = 0; missing < 3; ++missing) {
        SCOPED_TRACE(missing);
        std::vector<std::string> texts = {"h", "u", "p", ""};
        texts[missing].clear();
        CConfigDlg dlg;
        dlg.m_settings.host = texts[0];
        dlg.m_settings.user = texts[1];
        dlg.m_settings.password = texts[2];
        ModalScript script;
        script.When("Tolvark configuration", [&](QWidget& w) {
            EXPECT_FALSE(Button(w, IDCANCEL)->isEnabled());
            // Escape, the close box and the window's own menu give Cancel,
            // which is disabled.
            QTest::keyClick(&w, Qt::Key_Escape);
            w.close();
            ChooseFromTheWindowsMenu(w, "&Close");
            EXPECT_TRUE(w.isVisible());
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
}

TEST_F(ConfigDlgTest, CancelStaysEnabledAndEscapeCancels)
{
    const int result = Run({"h", "u", "p", "/site"}, [&](QWidget& w) {
        Field(w, IDC_USER)->setText("");
        EXPECT_TRUE(Button(w, IDCANCEL)->isEnabled());
        const std::vector<Shown> shown = PressOk(w);
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "You MUST enter valid name");
        QTest::keyClick(&w, Qt::Key_Escape);
        EXPECT_FALSE(w.isVisible());
    });
    EXPECT_EQ(result, IDCANCEL);
}

TEST_F(ConfigDlgTest, FocusStartsOnThePageFolderAndTheLabelMnemonicReturnsThere)
{
    Run({"h", "u", "p", "/site"}, [&](QWidget& w) {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        EXPECT_EQ(QApplication::focusWidget(), Field(w, IDC_PAGE_FOLDER));
        Field(w, IDC_USER)->setFocus();
        QTest::keyClick(&w, Qt::Key_P, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), Field(w, IDC_PAGE_FOLDER));
        // Tab follows the template's order: the field's Browse button, then
        // the host.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Button(w, IDC_BROWSE_FOLDER));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), Field(w, IDC_HOST));
    });
}

// The box comes after the fields it was added below, and before OK; off
// unless the user turns it on.
TEST_F(ConfigDlgTest, TheSubfoldersBoxFollowsThePasswordAndHandsBackItsState)
{
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        m_dlg.m_settings.subfolders = before;
        const int result = Run({"h", "u", "p", "/site"}, [&](QWidget& w) {
            auto* box = ControlOf<QCheckBox>(w, IDC_SUBFOLDERS);
            ASSERT_TRUE(box);
            EXPECT_EQ(box->text(), "Send &subfolders too");
            EXPECT_EQ(box->isChecked(), before);
            EXPECT_GT(box->geometry().top(), Field(w, IDC_REENTER)->geometry().bottom());
            EXPECT_LT(box->geometry().bottom(), Button(w, IDOK)->geometry().top());
            w.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
            Field(w, IDC_REENTER)->setFocus();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), box);
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), Button(w, IDOK));
            // The mnemonic clicks the box, after the button's short press.
            QTest::keyClick(&w, Qt::Key_S, Qt::AltModifier);
            EXPECT_TRUE(QTest::qWaitFor([&] { return box->isChecked() != before; }, 2000));
            EXPECT_TRUE(PressOk(w).empty());
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(m_dlg.m_settings.subfolders, !before);
    }
}

// Sending subfolders from the root or the home folder itself would offer
// every file of the system, or every private file of the user, one Send
// away: refused, saying why. Without subfolders, or for a folder inside
// the home folder, the choice stands.
TEST_F(ConfigDlgTest, TheWholeDiskOrTheHomeFolderIsRefusedWithSubfolders)
{
    const std::string home = std::getenv("HOME");
    std::filesystem::create_directories(home + "/site");
    struct Case {
        std::string folder;
        bool subfolders;
        const char* refusedAs; // nullptr: taken
    };
    const Case cases[] = {
        {"/", true, "the whole disk"},
        {"/usr/..", true, "the whole disk"},
        {home, true, "your home folder"},
        {home + "/", true, "your home folder"},
        {home + "/site/..", true, "your home folder"},
        {"/", false, nullptr},
        {home, false, nullptr},
        {home + "/site", true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder + (c.subfolders ? ", with subfolders" : ""));
        m_dlg.m_settings.subfolders = c.subfolders;
        std::vector<Shown> shown;
        const int result = Run({"h", "u", "p", c.folder}, [&](QWidget& w) { shown = PressOk(w); });
        if (!c.refusedAs) {
            EXPECT_TRUE(shown.empty());
            EXPECT_EQ(result, IDOK);
            continue;
        }
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "With \"Send subfolders too\" ticked, " + c.folder + " would offer every file of " +
                                     c.refusedAs + " for sending. Choose the folder that holds your site's pages, "
                                     "or untick \"Send subfolders too\".");
        EXPECT_EQ(shown[0].type, kStop);
        EXPECT_EQ(result, IDCANCEL);
    }
}

TEST_F(ConfigDlgTest, HelpAsksForTheDialogsTopic)
{
    Run({"h", "u", "p", "/site"}, [&](QWidget& w) {
        QTest::keyClick(&w, Qt::Key_F1);
        const std::vector<Shown> shown = MessageBoxTesting::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Failed to launch help.");
    });
    EXPECT_EQ(TheTestApp().m_helpTopics, (std::vector<std::uint32_t>{0x20082}));
}

// Browse... opens a folder chooser where the field points; the folder
// chosen goes into the field, and Cancel leaves the field as it was.
TEST_F(ConfigDlgTest, BrowseChoosesThePageFolder)
{
    const std::string start = std::filesystem::canonical(MakeTempFolder()).string();
    const std::string chosen = start + "/my site";
    std::filesystem::create_directory(chosen);
    for (const bool choose : {true, false}) {
        SCOPED_TRACE(choose ? "chosen" : "cancelled");
        m_dlg.m_settings.host = "h";
        m_dlg.m_settings.user = "u";
        m_dlg.m_settings.password = "p";
        m_dlg.m_settings.pageFolder = start;
        std::string openedAt;
        ModalScript script;
        script
            .When("Tolvark configuration",
                  [&](QWidget& w) {
                      Button(w, IDC_BROWSE_FOLDER)->click();
                      EXPECT_EQ(Field(w, IDC_PAGE_FOLDER)->text().toStdString(), choose ? chosen : start);
                      m_dlg.EndDialog(IDCANCEL);
                  })
            .When("Choose the folder that holds your site's pages", [&](QWidget& w) {
                auto* chooser = qobject_cast<QFileDialog*>(&w);
                ASSERT_NE(chooser, nullptr);
                openedAt = chooser->directory().absolutePath().toStdString();
                if (!choose) {
                    chooser->reject();
                    return;
                }
                chooser->setDirectory(QString::fromStdString(chosen));
                QMetaObject::invokeMethod(chooser, "accept");
            });
        m_dlg.DoModal();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(openedAt, start);
    }
}

} // namespace

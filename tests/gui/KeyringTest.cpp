#include <QInputDialog>
#include <QTest>
#include <filesystem>
#include <gtest/gtest.h>

#include "framework/settings/SecretStore.h"
#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestFiles.h"
#include "ui/MainDlg.h"

namespace {

// Run by tests/support/with-keyring, in a keyring of the test's own.
class KeyringTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ASSERT_TRUE(std::getenv("TOLVARK_TEST_KEYRING")) << "run me through tests/support/with-keyring";
    }

    // Opens the window and closes it again, as a user who only looks.
    std::string OpenAndClose()
    {
        CMainDlg dlg;
        ModalScript script;
        script.When("Tolvark utility", [&](QWidget& w) { Button(w, IDCANCEL)->click(); });
        dlg.DoModal();
        return dlg.m_settings.password;
    }
};

TEST_F(KeyringTest, APasswordInTheSettingsFileMovesIntoTheKeyringAndOutOfTheFile)
{
    StoreSettings("ftp.example.net", "webmaster", "pa ss:w\xC3\xB6rd", m_site);
    ASSERT_TRUE(HasStoredSetting("HostData", "Password"));
    EXPECT_EQ(OpenAndClose(), "pa ss:w\xC3\xB6rd");
    EXPECT_FALSE(HasStoredSetting("HostData", "Password"));
    EXPECT_EQ(StoredSetting("HostData", "User"), "webmaster");
    EXPECT_EQ(SecretStore::Read("TOLVARK", "webmaster@ftp.example.net"), "pa ss:w\xC3\xB6rd");
    // And back from the keyring, with nothing in the file.
    EXPECT_EQ(OpenAndClose(), "pa ss:w\xC3\xB6rd");
    EXPECT_FALSE(HasStoredSetting("HostData", "Password"));
}

TEST_F(KeyringTest, EachLoginHasItsOwnPassword)
{
    ASSERT_TRUE(SecretStore::Write("TOLVARK", "a@one.example", "first"));
    ASSERT_TRUE(SecretStore::Write("TOLVARK", "b@two.example", "second"));
    EXPECT_EQ(SecretStore::Read("TOLVARK", "a@one.example"), "first");
    EXPECT_EQ(SecretStore::Read("TOLVARK", "b@two.example"), "second");
    EXPECT_EQ(SecretStore::Read("TOLVARK", "c@three.example"), "");
}

// An SFTP login by a key under a passphrase, with no password: the window
// asks for the passphrase where the server would take the key, keeps it
// in the keyring like the password, and asks again only when it is wrong.
TEST_F(KeyringTest, AKeysPassphraseIsAskedForOnceAndKeptInTheKeyring)
{
    SshdServer server;
    const std::string keyFile = LogInWithAHomeKey(server, "open sesame");
    StoreSettings(server.HostField(), server.User(), "", m_site);
    std::vector<std::string> asked;

    // Answers the passphrase dialogs with these, in order; returns what the
    // run said at its end.
    auto send = [&](std::vector<QString> answers) {
        CMainDlg dlg;
        ModalScript script;
        std::string status;
        script.When("Tolvark utility", [&](QWidget& w) {
            Button(w, IDC_SEND)->click();
            ASSERT_TRUE(QTest::qWaitFor(
                [&] { return Button(w, IDC_SEND)->text() == "&Send" && Button(w, IDCANCEL)->isEnabled(); }, 30000));
            status = TextOf(w, IDC_STATUS);
            Button(w, IDCANCEL)->click();
        });
        for (const QString& answer : answers)
            script.When("Key passphrase", [&asked, answer](QWidget& w) {
                auto& dialog = dynamic_cast<QInputDialog&>(w);
                asked.push_back(dialog.labelText().toStdString());
                dialog.setTextValue(answer);
                dialog.accept();
            });
        dlg.DoModal();
        EXPECT_TRUE(script.Done());
        return status;
    };

    Put("a.htm", "first");
    EXPECT_EQ(send({"open sesami", "open sesame"}), "Done");
    EXPECT_EQ(ReadFile(server.Root() + "/a.htm"), "first");
    const std::string question = "The key " + keyFile +
                                 " is protected by a passphrase. Enter it to log in to " + server.HostField() + ":";
    EXPECT_EQ(asked, (std::vector<std::string>{question, "That passphrase is wrong.\n\n" + question}));
    EXPECT_EQ(SecretStore::Read("TOLVARK", "passphrase of " + keyFile), "open sesame");

    asked.clear();
    Put("a.htm", "second");
    EXPECT_EQ(send({}), "Done");
    EXPECT_EQ(ReadFile(server.Root() + "/a.htm"), "second");
    EXPECT_TRUE(asked.empty());
}

} // namespace

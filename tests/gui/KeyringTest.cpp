#include <QTest>
#include <gtest/gtest.h>

#include "framework/settings/SecretStore.h"
#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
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
        return dlg.m_strPassword;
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

} // namespace

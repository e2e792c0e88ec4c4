/*
 * Runs uploads from the main window against a local FtpServer started for each test. It checks the
 * window's controls while a run goes on and after it ends, and what reaches the server's root and
 * the change tracker's record. UseServer stores the server's host field, user and password with
 * m_site as the page folder. Idle marks the end of a run, when Send reads &Send again and Exit is
 * enabled. ExpectSending and ExpectIdleAfterRun check the two sets of control states. Tests click
 * Send inside a ModalScript handler and poll with qWaitFor, which keeps events flowing so the
 * run's reports reach the window.
 */
#include <QProgressBar>
#include <QTest>
#include <filesystem>
#include <set>
#include <thread>

#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFiles.h"
#include "tracker/ChangeTracker.h"
#include "ui/MainDlg.h"

namespace {

using Shown = MessageBoxTesting::Shown;

class SendTest : public GuiTest {
protected:
    void UseServer(const FtpServer& server) { StoreSettings(server.HostField(), server.User(), server.Password(), m_site); }

    // Both conditions are needed: the run is over only when the label is back and Exit is enabled
    // again.
    static bool Idle(QWidget& w) { return Button(w, IDC_SEND)->text() == "&Send" && Button(w, IDCANCEL)->isEnabled(); }

    // While a run goes on, Send reads &Cancel sending and every other button except Details is
    // off. Once pressed, with cancelling true, the button stays disabled until the run stops.
    static void ExpectSending(QWidget& w, bool cancelling)
    {
        EXPECT_EQ(Button(w, IDC_SEND)->text(), "&Cancel sending");
        EXPECT_EQ(Button(w, IDC_SEND)->isEnabled(), !cancelling);
        for (int id : {IDCANCEL, IDC_CONFIGURE, IDC_RESCAN, IDC_UP_TO_DATE})
            EXPECT_FALSE(Button(w, id)->isEnabled()) << id;
        EXPECT_TRUE(Button(w, IDC_DETAILS)->isEnabled());
    }

    // After a run, every button is enabled again, the title is back to the idle one and both bars
    // are reset to 0.
    static void ExpectIdleAfterRun(QWidget& w)
    {
        EXPECT_EQ(Button(w, IDC_SEND)->text(), "&Send");
        for (int id : {IDCANCEL, IDC_CONFIGURE, IDC_RESCAN, IDC_UP_TO_DATE, IDC_DETAILS})
            EXPECT_TRUE(Button(w, id)->isEnabled()) << id;
        EXPECT_EQ(w.windowTitle(), "Tolvark utility");
        EXPECT_EQ(ControlOf<QProgressBar>(w, IDC_PROGRESS_FILE)->value(), 0);
        EXPECT_EQ(ControlOf<QProgressBar>(w, IDC_PROGRESS_TOTAL)->value(), 0);
    }

};

TEST_F(SendTest, SendingPutsTheWindowInItsSendingStateUntilTheRunIsDone)
{
    FtpServer server;
    UseServer(server);
    Put("index.htm", std::string(5000000, 'i'));
    Put("logo.gif", "GIF89a");
    Put("style.css", "body {}");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        Button(w, IDC_SEND)->click();
        ExpectSending(w, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
        ExpectIdleAfterRun(w);
        EXPECT_EQ(TextOf(w, IDC_STATUS), "Done");
        // Nothing left to send.
        EXPECT_FALSE(Button(w, IDC_SEND)->isEnabled());
        EXPECT_EQ(TextOf(w, IDC_CHANGES), "Folder " + m_site + " 0 files to send (0 bytes)\r\n");
        // The figures keep the last report of the run.
        EXPECT_FALSE(TextOf(w, IDC_FILE_FIGURES).empty());
        EXPECT_FALSE(TextOf(w, IDC_TOTAL_FIGURES).empty());
        EXPECT_TRUE(MessageBoxTesting::TakeShown().empty());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
    // The whole 5,000,000-byte file and the small ones reach the server's root as written.
    EXPECT_EQ(ReadFile(server.Root() + "/index.htm"), std::string(5000000, 'i'));
    EXPECT_EQ(ReadFile(server.Root() + "/style.css"), "body {}");
}

// The figures, the bars and the title follow the run as it goes, at the
// window's own pace.
TEST_F(SendTest, TheFiguresMoveWhileAFileIsSent)
{
    // The server's read limit slows the transfer, so polling every 50 ms sees several states of
    // the figures and the title.
    FtpServer server({.readLimit = 1000 * 1000});
    UseServer(server);
    Put("big.bin", std::string(3000000, 'b'));
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        Button(w, IDC_SEND)->click();
        std::set<std::string> figures, titles;
        while (!Idle(w)) {
            QTest::qWait(50);
            figures.insert(TextOf(w, IDC_FILE_FIGURES));
            titles.insert(w.windowTitle().toStdString());
        }
        EXPECT_GE(figures.size(), 4u);
        EXPECT_GE(titles.size(), 4u);
        // Together, the start title and the idle one count at most 2 of the 4 or more seen. At
        // least one other title, with a further percentage, was shown during the run.
        EXPECT_TRUE(titles.count("0% Tolvarking...") + titles.count("Tolvark utility") < titles.size());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

TEST_F(SendTest, TheFiguresShowTheLastReportOfAFile)
{
    FtpServer server;
    UseServer(server);
    Put("big.bin", std::string(5000000, 'b'));
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        Button(w, IDC_SEND)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
        // Reported before the last chunk of 64 bytes: 4999936 of 5000000.
        EXPECT_EQ(TextOf(w, IDC_FILE_FIGURES), "4.77M of 4.77M");
        // Here M is 1,048,576 bytes: 4,999,936 / 1,048,576 ≈ 4.768 and 5,000,000 / 1,048,576 ≈
        // 4.768, so both round to 4.77M. The total agrees with the file, as it is the only one.
        EXPECT_EQ(TextOf(w, IDC_TOTAL_FIGURES), "4.77M of 4.77M");
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

TEST_F(SendTest, CancellingKeepsTheWindowShutUntilTheRunHasStopped)
{
    FtpServer server;
    UseServer(server);
    // 20,000,000 bytes keep the run going through the checks that follow.
    Put("big.bin", std::string(20000000, 'b'));
    const std::string elsewhere = MakeTempFolder();
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        Button(w, IDC_SEND)->click();
        // Escape and the close box do nothing while Exit is disabled.
        QTest::keyClick(&w, Qt::Key_Escape);
        w.close();
        EXPECT_TRUE(w.isVisible());
        // A drop during a run changes nothing and asks nothing.
        Drop(w, {QString::fromStdString(elsewhere + "/x.htm")});
        EXPECT_TRUE(MessageBoxTesting::TakeShown().empty());
        EXPECT_EQ(dlg.m_settings.pageFolder, m_site);

        // The second press of the same button cancels. It is then disabled until the run stops,
        // and big.bin is still pending, so Send is on again afterwards.
        Button(w, IDC_SEND)->click();
        ExpectSending(w, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
        ExpectIdleAfterRun(w);
        EXPECT_EQ(TextOf(w, IDC_STATUS), "Operation cancelled");
        EXPECT_TRUE(Button(w, IDC_SEND)->isEnabled());
        // A Send right after the run starts a new one.
        Button(w, IDC_SEND)->click();
        ExpectSending(w, false);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
        EXPECT_EQ(TextOf(w, IDC_STATUS), "Done");
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

TEST_F(SendTest, ACancelPressedAsTheRunEndsStartsNoSecondRun)
{
    FtpServer server;
    UseServer(server);
    Put("a.htm", "a");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        Button(w, IDC_SEND)->click();
        // This thread serves nothing meanwhile: the worker ends, and the
        // run's completion waits in the window's queue.
        while (dlg.m_uploadTask.IsBusy())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // This press comes while the window still shows a run that has in fact ended, so it counts
        // as a cancel. The queued completion then reports Done, and the server sees one login
        // only.
        Button(w, IDC_SEND)->click();
        ExpectSending(w, true);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
        EXPECT_EQ(TextOf(w, IDC_STATUS), "Done");
        EXPECT_EQ(server.Logins(), 1);
        EXPECT_FALSE(Button(w, IDC_SEND)->isEnabled());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

TEST_F(SendTest, AFailedLoginShowsItsMessageAndStillForgetsVanishedFiles)
{
    FtpServer server;
    StoreSettings(server.HostField(), server.User(), "wrong", m_site);
    Put("a.htm", "a");
    {
        // Records gone.htm as up to date, though no such file exists, so it shows as a file to
        // delete. The tracker's scope closes before the window opens.
        CChangeTracker tracker;
        tracker.SetFolderAndRescan(m_site);
        tracker.SetUpToDate({{"gone.htm", 1, 1}});
    }
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        EXPECT_NE(TextOf(w, IDC_CHANGES).find("Files to delete:\r\ngone.htm"), std::string::npos);
        Button(w, IDC_SEND)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
        const std::vector<Shown> shown = MessageBoxTesting::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        // The box joins the status line and the server's reply, naming the host field.
        EXPECT_EQ(shown[0].text, "Connection error: Can't connect to host\n" + server.HostField() + ": 530 Authentication failed.");
        EXPECT_EQ(shown[0].caption, "TOLVARK");
        EXPECT_EQ(shown[0].type, MB_OK);
        EXPECT_EQ(shown[0].owner, "Tolvark utility");
        EXPECT_EQ(TextOf(w, IDC_STATUS), "Can't connect to host");
        // Though the login failed, the summary no longer lists gone.htm: only a.htm is left to
        // send.
        EXPECT_EQ(TextOf(w, IDC_CHANGES), "Folder " + m_site + " 1 files to send (1 bytes)\r\nFiles to send:\r\n\r\n"
                                              "a.htm\t1\r\n");
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

TEST_F(SendTest, ClosingTheWindowDuringARunStopsItAndKeepsWhatWasSent)
{
    FtpServer server;
    UseServer(server);
    // Thirty files of 2,000,000 bytes keep the run busy long enough to close the window mid-run.
    for (int i = 0; i < 30; ++i)
        Put("f" + std::to_string(i) + ".bin", std::string(2000000, 'f'));
    {
        CMainDlg dlg;
        ModalScript script;
        script.When("Tolvark utility", [&](QWidget& w) {
            Button(w, IDC_SEND)->click();
            // Once the first file is recorded (in the journal, during a
            // run), the window goes, however it is asked to, mid-run.
            EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(StatePath() + ".journal"); }, 30000));
            EXPECT_TRUE(Button(w, IDC_SEND)->text() == "&Cancel sending");
            dlg.EndDialog(IDCANCEL);
        });
        dlg.DoModal();
    }
    CChangeTracker reloaded;
    // The state reloaded from disk has at least one file recorded as sent and accounts for all 30
    // between sent and to send.
    EXPECT_GE(reloaded.UpToDate().size(), 1u);
    EXPECT_EQ(reloaded.UpToDate().size() + reloaded.ToSend().size(), 30u);
    // Each file recorded as sent is on the server at its full 2,000,000 bytes, so no part-sent
    // file is recorded.
    for (const FileEntry& entry : reloaded.UpToDate())
        EXPECT_EQ(std::filesystem::file_size(server.Root() + "/" + entry.m_strName), 2000000u) << entry.m_strName;
}

// What a run learns of its server reaches the settings, under the server,
// and the next run starts from it: no question, no active attempt.
TEST_F(SendTest, ATrustedCertificateAndAPassiveSwitchAreRememberedForTheServer)
{
    const CertificateFiles& certificate = TestCertificates::Shared().SelfSigned();
    const std::string fingerprint = TestCertificates::Fingerprint(certificate.certificate);
    FtpServer tlsServer({.tlsCertificate = certificate.certificate, .tlsKey = certificate.key, .tlsRequired = true});
    FtpServer refusingServer({.refusePort = true});
    // Two cases: a server with a self-signed certificate that requires TLS, and one that refuses
    // active mode. Each case has the settings section and key, made of scheme, host and port,
    // where its lesson is remembered.
    const struct {
        const char* what;
        const FtpServer& server;
        std::string host;
        const char* section;
        std::string key;
        std::string remembered;
    } cases[] = {
        {"certificate", tlsServer, "ftps://127.0.0.1:" + std::to_string(tlsServer.Port()), "TrustedCertificates",
         "ftps:127.0.0.1:" + std::to_string(tlsServer.Port()), fingerprint},
        {"passive", refusingServer, refusingServer.HostField(), "Passive",
         "ftp:127.0.0.1:" + std::to_string(refusingServer.Port()), "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StoreSettings(c.host, c.server.User(), c.server.Password(), m_site);
        Put("first.htm", c.what);
        CMainDlg dlg;
        ModalScript script;
        script.When("Tolvark utility", [&](QWidget& w) {
            // Yes is queued for the trust question. Only the certificate case asks it, in a box
            // whose default button is No.
            MessageBoxTesting::Answer(IDYES);
            Button(w, IDC_SEND)->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
            EXPECT_EQ(TextOf(w, IDC_STATUS), "Done");
            std::vector<Shown> shown = MessageBoxTesting::TakeShown();
            if (c.section == std::string("TrustedCertificates")) {
                ASSERT_EQ(shown.size(), 1u);
                EXPECT_NE(shown[0].text.find(fingerprint), std::string::npos) << shown[0].text;
                EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
            } else {
                EXPECT_TRUE(shown.empty());
            }
            EXPECT_EQ(StoredSetting(c.section, c.key.c_str()), c.remembered);

            // Only the commands of the second run are checked: none may start with PORT or EPRT,
            // so the remembered passive switch is used from the start.
            const std::size_t commandsBefore = c.server.Commands().size();
            Put("second.htm", c.what);
            Button(w, IDC_RESCAN)->click();
            Button(w, IDC_SEND)->click();
            ASSERT_TRUE(QTest::qWaitFor([&] { return Idle(w); }, 30000));
            EXPECT_EQ(TextOf(w, IDC_STATUS), "Done");
            EXPECT_TRUE(MessageBoxTesting::TakeShown().empty());
            const std::vector<std::string> commands = c.server.Commands();
            for (std::size_t i = commandsBefore; i < commands.size(); ++i)
                EXPECT_TRUE(commands[i].rfind("PORT", 0) != 0 && commands[i].rfind("EPRT", 0) != 0) << commands[i];
            Button(w, IDCANCEL)->click();
        });
        dlg.DoModal();
        // The second run's file reaches the server in both cases.
        EXPECT_EQ(ReadFile(c.server.Root() + "/second.htm"), c.what);
    }
}

} // namespace

/*
 * Drives the main window through scripted modal sessions. Each test stores settings and page files
 * in the fixture's m_site folder, builds a CMainDlg, queues one handler per expected window title
 * on a ModalScript, and calls DoModal. Each shown window is then checked and driven through its
 * controls. Handlers are queued in the order the windows are expected, so utility, configuration,
 * utility describes one round trip through the Configure button. The settings and state files and
 * MessageBoxTesting's queued answers and recorded boxes are shared by every step. StoredSetting
 * and HasStoredSetting read the settings file back to show what each step wrote.
 */
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <filesystem>
#include <sys/stat.h>

#include "framework/gui/DialogUnits.h"
#include "res/ResourceIds.h"
#include "res/Version.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestFiles.h"
#include "ui/MainDlg.h"

namespace {

using Shown = MessageBoxTesting::Shown;

class MainDlgTest : public GuiTest {
protected:
    // Gives the text of the summary box, which most tests compare whole, line breaks as \r\n
    // included.
    static std::string Summary(QWidget& w) { return TextOf(w, IDC_CHANGES); }
};

// With no stored settings the configuration comes first, filled with defaults. The summary is
// built only after OK, from the folder chosen there.
TEST_F(MainDlgTest, FirstStartAsksForTheLoginBeforeTheFirstSummary)
{
    Put("index.htm", "hello");
    bool configured = false;
    {
        CMainDlg dlg;
        ModalScript script;
        script
            .When("Tolvark configuration",
                  [&](QWidget& w) {
                      EXPECT_EQ(Field(w, IDC_HOST)->text(), "ftp.larkhaven.example");
                      EXPECT_EQ(Field(w, IDC_USER)->text(), "");
                      EXPECT_EQ(Field(w, IDC_PASSWORD)->text(), "");
                      // The home folder, never the whole disk.
                      EXPECT_EQ(Field(w, IDC_PAGE_FOLDER)->text().toStdString(), std::getenv("HOME"));
                      // Exit is disabled, so a first start cannot go on without a login.
                      EXPECT_FALSE(Button(w, IDCANCEL)->isEnabled());
                      // The summary box is still empty while the configuration is up: no folder
                      // has been listed yet.
                      EXPECT_EQ(dlg.m_editChanges.GetWindowText(), "");
                      Field(w, IDC_PAGE_FOLDER)->setText(QString::fromStdString(m_site));
                      Field(w, IDC_USER)->setText("member");
                      Field(w, IDC_PASSWORD)->setText("secret");
                      Field(w, IDC_REENTER)->setText("secret");
                      Button(w, IDOK)->click();
                      configured = true;
                  })
            .When("Tolvark utility", [&](QWidget& w) {
                // "hello" is 5 bytes, so the head reads 1 files to send (5 bytes), and the list
                // gives index.htm with its size after a tab.
                EXPECT_EQ(Summary(w), "Folder " + m_site + " 1 files to send (5 bytes)\r\nFiles to send:\r\n\r\n"
                                          "index.htm\t5\r\n");
                EXPECT_TRUE(Button(w, IDC_SEND)->isEnabled());
                EXPECT_EQ(Button(w, IDC_SEND)->text(), "&Send");
                EXPECT_TRUE(Button(w, IDC_DETAILS)->isEnabled());
                EXPECT_TRUE(w.acceptDrops());
                Button(w, IDCANCEL)->click();
            });
        dlg.DoModal();
        // Written as the window went; the state file goes with the object.
        EXPECT_EQ(StoredSetting("HostData", "User"), "member");
        EXPECT_FALSE(std::filesystem::exists(StatePath()));
    }
    EXPECT_TRUE(configured);
    EXPECT_EQ(StoredSetting("HostData", "Host"), "ftp.larkhaven.example");
    // Without a keyring in this run, the password stays in the settings file as typed.
    EXPECT_EQ(StoredSetting("HostData", "Password"), "secret");
    EXPECT_EQ(StoredSetting("Files", "Folder"), m_site);
    // Once the dialog's scope has closed, the state file exists.
    EXPECT_TRUE(std::filesystem::exists(StatePath()));

    // The settings file holding the password must be readable and writable by its owner alone:
    // mode bits 0600, no access for group or others.
    struct stat st {};
    ASSERT_EQ(::stat(SettingsPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// Stored empty host and folder stay empty. The summary shows two spaces where the folder name
// would be, and Send is off with nothing to send.
TEST_F(MainDlgTest, EmptyStoredValuesAreNotReplacedByDefaults)
{
    StoreSettings("", "member", "", "");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        EXPECT_EQ(dlg.m_settings.host, "");
        EXPECT_EQ(dlg.m_settings.pageFolder, "");
        EXPECT_EQ(Summary(w), "Folder  0 files to send (0 bytes)\r\n");
        EXPECT_FALSE(Button(w, IDC_SEND)->isEnabled());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

// A new host alone keeps the old listing. A new folder rescans. OK writes host, user, password and
// folder, even the ones not edited.
TEST_F(MainDlgTest, ConfigurationRescansOnlyForAnotherFolderAndWritesAllFour)
{
    StoreSettings("ftp.example", "member", "secret", m_site);
    const std::string other = MakeTempFolder();
    WriteFile(other + "/other.htm", "x");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
              // late.htm arrives after the scan and the settings file is removed. After OK, the
              // file exists again only because the configuration rewrote it.
              Put("late.htm", "new");
              std::filesystem::remove(SettingsPath());
              Button(w, IDC_CONFIGURE)->click();
          })
        .When("Tolvark configuration",
              [&](QWidget& w) {
                  Field(w, IDC_HOST)->setText("ftp.other");
                  Button(w, IDOK)->click();
              })
        .When("Tolvark utility",
              [&](QWidget& w) {
                  // The same folder: no rescan, so the new file is not listed yet.
                  EXPECT_EQ(Summary(w).find("late.htm"), std::string::npos);
                  EXPECT_EQ(StoredSetting("HostData", "Host"), "ftp.other");
                  EXPECT_EQ(StoredSetting("HostData", "User"), "member");
                  EXPECT_EQ(StoredSetting("HostData", "Password"), "secret");
                  EXPECT_EQ(StoredSetting("Files", "Folder"), m_site);
                  Button(w, IDC_CONFIGURE)->click();
              })
        .When("Tolvark configuration",
              [&](QWidget& w) {
                  Field(w, IDC_PAGE_FOLDER)->setText(QString::fromStdString(other));
                  Button(w, IDOK)->click();
              })
        .When("Tolvark utility",
              [&](QWidget& w) {
                  EXPECT_NE(Summary(w).find("other.htm"), std::string::npos);
                  EXPECT_EQ(StoredSetting("Files", "Folder"), other);
                  // The settings file is removed again, so its absence after Escape shows that the
                  // cancelled configuration wrote nothing.
                  std::filesystem::remove(SettingsPath());
                  Button(w, IDC_CONFIGURE)->click();
              })
        .When("Tolvark configuration",
              [&](QWidget& w) {
                  Field(w, IDC_HOST)->setText("ignored");
                  QTest::keyClick(&w, Qt::Key_Escape);
              })
        .When("Tolvark utility", [&](QWidget& w) {
            // A cancelled configuration changes and writes nothing.
            EXPECT_EQ(dlg.m_settings.host, "ftp.other");
            EXPECT_FALSE(std::filesystem::exists(SettingsPath()));
            Button(w, IDCANCEL)->click();
        });
    dlg.DoModal();
}

// A dropped file asks, through a Yes/No box owned by the main window, whether to take the file's
// folder as the page folder. Only Yes changes it.
TEST_F(MainDlgTest, ADroppedFileProposesItsFolder)
{
    StoreSettings("h", "member", "p", m_site);
    const std::string other = MakeTempFolder();
    WriteFile(other + "/dropped.htm", "x");
    WriteFile(other + "/second.htm", "y");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        // Queues the answer the next message box returns, so the drop's question is answered No
        // without a user.
        MessageBoxTesting::Answer(IDNO);
        Drop(w, {QString::fromStdString(other + "/dropped.htm")});
        std::vector<Shown> shown = MessageBoxTesting::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, "Are you sure you want to change base folder to " + other + " ?");
        EXPECT_EQ(shown[0].caption, "Confirmation");
        EXPECT_EQ(shown[0].type, MB_YESNO | MB_ICONQUESTION);
        EXPECT_EQ(shown[0].owner, "Tolvark utility");
        // Refused: the page folder is still m_site.
        EXPECT_EQ(dlg.m_settings.pageFolder, m_site);

        // Of several files only the first counts; a folder proposes its parent.
        MessageBoxTesting::Answer(IDYES);
        // The first path, other/sub, proposes its parent, other, and m_site/x has no effect.
        // Answered Yes, the folder changes and the summary is rebuilt from other, enabling Send.
        Drop(w, {QString::fromStdString(other + "/sub"), QString::fromStdString(m_site + "/x")});
        shown = MessageBoxTesting::TakeShown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(dlg.m_settings.pageFolder, other);
        EXPECT_NE(Summary(w).find("dropped.htm"), std::string::npos);
        EXPECT_TRUE(Button(w, IDC_SEND)->isEnabled());

        MessageBoxTesting::Answer(IDYES);
        // A file at the root proposes an empty folder. The question shows nothing between "to" and
        // "?", and Yes sets the folder to "".
        Drop(w, {"/top.htm"});
        EXPECT_EQ(MessageBoxTesting::TakeShown().at(0).text, "Are you sure you want to change base folder to  ?");
        EXPECT_EQ(dlg.m_settings.pageFolder, "");
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
    // A dropped folder reaches the settings when the window closes.
    EXPECT_EQ(StoredSetting("Files", "Folder"), "");
}

// Each "/a-folder-with-a-long-name" adds 26 characters, and the loop stops at the first length of
// 400 or more. The dropped page's folder, between 400 and 425 characters long, must come back in
// full.
TEST_F(MainDlgTest, LongDroppedPathsAreTakenWhole)
{
    std::string deep = m_site;
    while (deep.size() < 400)
        deep += "/a-folder-with-a-long-name";
    std::filesystem::create_directories(deep);
    StoreSettings("h", "member", "p", m_site);
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        MessageBoxTesting::Answer(IDYES);
        Drop(w, {QString::fromStdString(deep + "/page.htm")});
        EXPECT_EQ(dlg.m_settings.pageFolder, deep);
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

// Set as Up to date records every listed file, leaving 0 to send.
TEST_F(MainDlgTest, SetAsUpToDateRecordsTheFolderAndDisablesSend)
{
    StoreSettings("h", "member", "p", m_site);
    Put("a.htm", "1");
    Put("b.htm", "22");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        EXPECT_TRUE(Button(w, IDC_SEND)->isEnabled());
        Button(w, IDC_UP_TO_DATE)->click();
        EXPECT_EQ(Summary(w), "Folder " + m_site + " 0 files to send (0 bytes)\r\n");
        EXPECT_FALSE(Button(w, IDC_SEND)->isEnabled());
        // a.htm is removed after being recorded, so the rescan lists it under Files to delete.
        // Send stays disabled, as a deletion alone enables nothing here.
        std::filesystem::remove(m_site + "/a.htm");
        Button(w, IDC_RESCAN)->click();
        EXPECT_EQ(Summary(w), "Folder " + m_site + " 0 files to send (0 bytes)\r\n\r\nFiles to delete:\r\na.htm\r\n");
        EXPECT_FALSE(Button(w, IDC_SEND)->isEnabled());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

// A page folder renamed away shows as what it is, in the summary and the
// status line, and its files are not taken for deleted: Set as Up to date
// keeps them, and they are up to date again once it is back.
TEST_F(MainDlgTest, AMissingPageFolderIsSaidAndKeepsTheRecord)
{
    StoreSettings("h", "member", "p", m_site);
    Put("a.htm", "1");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        Button(w, IDC_UP_TO_DATE)->click();
        std::filesystem::rename(m_site, m_site + ".away");
        Button(w, IDC_RESCAN)->click();
        // "T" + problem.substr(1) capitalises the sentence for the status line: "the page folder
        // ..." becomes "The page folder ...". The status is set later than the summary, hence the
        // wait.
        const std::string problem = "the page folder " + m_site + " does not exist";
        EXPECT_EQ(Summary(w), "Folder " + m_site + " 0 files to send (0 bytes)\r\nWarning: " + problem + "\r\n");
        EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(w, IDC_STATUS) == "T" + problem.substr(1); }, 10000))
            << TextOf(w, IDC_STATUS);
        // Pressed while the folder is missing, Set as Up to date must not drop a.htm from the
        // record. After the rename back, the rescan shows 0 to send.
        Button(w, IDC_UP_TO_DATE)->click();
        std::filesystem::rename(m_site + ".away", m_site);
        Button(w, IDC_RESCAN)->click();
        EXPECT_EQ(Summary(w), "Folder " + m_site + " 0 files to send (0 bytes)\r\n");
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

// A summary longer or wider than its box, as a long warning makes it, can
// be scrolled to its end; one that fits shows no scroll bar.
TEST_F(MainDlgTest, ASummaryThatDoesNotFitCanBeScrolled)
{
    StoreSettings("h", "member", "p", m_site);
    Put("a.htm", "1");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        // With one short name, neither scroll bar is shown.
        auto* summary = ControlOf<QPlainTextEdit>(w, IDC_CHANGES);
        ASSERT_TRUE(summary);
        EXPECT_FALSE(summary->horizontalScrollBar()->isVisible());
        EXPECT_FALSE(summary->verticalScrollBar()->isVisible());
        for (int i = 0; i < 60; ++i)
            Put("a page with a name long enough to pass the right edge of the box " + std::to_string(i) + ".htm", "x");
        Button(w, IDC_RESCAN)->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return summary->horizontalScrollBar()->isVisible(); }, 2000));
        EXPECT_TRUE(summary->verticalScrollBar()->isVisible());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

TEST_F(MainDlgTest, DetailsShowsTheSummaryWithItsTabStop)
{
    StoreSettings("h", "member", "p", m_site);
    Put("index.htm", "hello");
    CMainDlg dlg;
    ModalScript script;
    std::string summary;
    script.When("Tolvark utility", [&](QWidget& w) {
              summary = Summary(w);
              // The tab stop is 120 dialog units, turned into pixels by the box's own font, so the
              // sizes after the tabs line up in one column.
              const int tab = DialogUnitsToPixelsX(*TextBox(w, IDC_CHANGES), 120);
              EXPECT_EQ(TextBox(w, IDC_CHANGES)->tabStopDistance(), tab);
              EXPECT_TRUE(TextBox(w, IDC_CHANGES)->isReadOnly());
              Button(w, IDC_DETAILS)->click();
          })
        .When("Transfer details",
              [&](QWidget& w) {
                  EXPECT_EQ(TextOf(w, IDC_DETAILS_TEXT), summary);
                  QPlainTextEdit* text = TextBox(w, IDC_DETAILS_TEXT);
                  EXPECT_TRUE(text->isReadOnly());
                  // The details box uses the same tab stop. Equal widths of "iiii" and "WWWW" show
                  // that its font is fixed-pitch.
                  EXPECT_EQ(text->tabStopDistance(), DialogUnitsToPixelsX(*text, 120));
                  const QFontMetrics metrics(text->font());
                  EXPECT_EQ(metrics.horizontalAdvance("iiii"), metrics.horizontalAdvance("WWWW"));
                  // Cancel is hidden, yet Escape still closes the details.
                  EXPECT_FALSE(Button(w, IDCANCEL)->isVisible());
                  QTest::keyClick(&w, Qt::Key_Escape);
                  EXPECT_FALSE(w.isVisible());
              })
        .When("Tolvark utility", [&](QWidget& w) {
            EXPECT_EQ(Summary(w), summary);
            Button(w, IDC_DETAILS)->click();
        })
        .When("Transfer details", [&](QWidget& w) {
            // Enter presses OK, the dialog's default.
            QTest::keyClick(&w, Qt::Key_Return);
            EXPECT_FALSE(w.isVisible());
        })
        .When("Tolvark utility", [&](QWidget& w) { Button(w, IDCANCEL)->click(); });
    dlg.DoModal();
}

TEST_F(MainDlgTest, TheWindowsOwnMenuOpensTheAboutBox)
{
    StoreSettings("h", "member", "p", m_site);
    CMainDlg dlg;
    ModalScript script;
    bool aboutShown = false;
    script.When("Tolvark utility", [&](QWidget& w) {
              // The check is deferred by a timer so that it runs while the window's context menu
              // is up, opened by the event sent below.
              QTimer::singleShot(50, [&] {
                  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                  ASSERT_NE(menu, nullptr);
                  QStringList texts;
                  for (QAction* action : menu->actions())
                      texts << (action->isSeparator() ? "-" : action->text());
                  EXPECT_EQ(texts.last(), "&About Tolvark...");
                  // The About item is last, with a separator just before it.
                  EXPECT_EQ(texts[texts.size() - 2], "-");
                  menu->actions().last()->trigger();
                  menu->close();
              });
              QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), w.mapToGlobal(QPoint(5, 5)));
              QApplication::sendEvent(&w, &event);
          })
        .When("About Tolvark",
              [&](QWidget& w) {
                  aboutShown = true;
                  bool version = false;
                  for (QLabel* label : w.findChildren<QLabel*>())
                      version = version || label->text() == QString("Tolvark Version ") + kShortVersion;
                  EXPECT_TRUE(version);
                  Button(w, IDOK)->click();
              })
        .When("Tolvark utility", [&](QWidget& w) {
            // Any other command of the menu is the desktop's.
            dlg.OnSysCommand(SC_CLOSE, 0);
            EXPECT_FALSE(w.isVisible());
        });
    dlg.DoModal();
    EXPECT_TRUE(aboutShown);
}

// Alt+A jumps from the Cancel button, which has the focus first, to the summary box. F1 shows one
// box and records the window's topic in m_helpTopics.
TEST_F(MainDlgTest, MnemonicOfTheGroupMovesToTheSummaryAndHelpAsksForTheWindowsTopic)
{
    StoreSettings("h", "member", "p", m_site);
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        // The first control in tab order takes the focus.
        EXPECT_EQ(QApplication::focusWidget(), Button(w, IDCANCEL));
        QTest::keyClick(&w, Qt::Key_A, Qt::AltModifier);
        EXPECT_EQ(QApplication::focusWidget(), TextBox(w, IDC_CHANGES));
        QTest::keyClick(&w, Qt::Key_F1);
        EXPECT_EQ(MessageBoxTesting::TakeShown().size(), 1u);
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
    EXPECT_EQ(TheTestApp().m_helpTopics, (std::vector<std::uint32_t>{0x20081}));
}

// A status wider than its label is cut in the middle with an ellipsis (U+2026), keeping its start
// and end, and the whole text goes to the tooltip. TextOf gives the full status while
// label->text() holds the cut one.
TEST_F(MainDlgTest, ALongStatusKeepsItsStartAndItsEndInSight)
{
    StoreSettings("h", "member", "p", m_site);
    const std::string status =
        "Sending holiday-photos-from-the-summer-by-the-sea-with-all-of-the-family-and-our-friends-part-one.zip ...";
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
        auto* label = ControlOf<QLabel>(w, IDC_STATUS);
        dlg.SetStatusText(status);
        ASSERT_TRUE(QTest::qWaitFor([&] { return TextOf(w, IDC_STATUS) == status; }, 10000));
        const QString shown = label->text();
        EXPECT_TRUE(shown.startsWith("Sending holiday-photos")) << shown.toStdString();
        EXPECT_TRUE(shown.endsWith("part-one.zip ...")) << shown.toStdString();
        EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
        EXPECT_LE(label->fontMetrics().horizontalAdvance(shown), label->contentsRect().width());
        EXPECT_EQ(label->toolTip().toStdString(), status);

        // Cut anew to the width it is given.
        label->resize(label->width() * 3 / 2, label->height());
        EXPECT_GT(label->text().size(), shown.size());
        EXPECT_TRUE(label->text().endsWith("part-one.zip ..."));
        // With the label as wide as the whole text plus a few pixels, nothing is cut and the
        // tooltip is cleared.
        label->resize(label->fontMetrics().horizontalAdvance(QString::fromStdString(status)) + 4, label->height());
        EXPECT_EQ(label->text().toStdString(), status);
        EXPECT_TRUE(label->toolTip().isEmpty());

        // A short status is shown whole.
        dlg.SetStatusText("Done");
        ASSERT_TRUE(QTest::qWaitFor([&] { return label->text() == "Done"; }, 10000));
        EXPECT_TRUE(label->toolTip().isEmpty());
        Button(w, IDCANCEL)->click();
    });
    dlg.DoModal();
}

// XDG_CONFIG_HOME points at a plain file, so no settings folder can be made under it. The registry
// key is then set again.
TEST_F(MainDlgTest, RunsOnWhenTheSettingsCannotBeWritten)
{
    // A file where the settings folder should be: nothing can be stored.
    const std::string blocked = MakeTempFolder() + "/not-a-folder";
    WriteFile(blocked, "");
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    TheTestApp().SetRegistryKey("Kestrin");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark configuration", [&](QWidget& w) {
              Field(w, IDC_PAGE_FOLDER)->setText(QString::fromStdString(m_site));
              Field(w, IDC_USER)->setText("member");
              Field(w, IDC_PASSWORD)->setText("p");
              Field(w, IDC_REENTER)->setText("p");
              Button(w, IDOK)->click();
          })
        .When("Tolvark utility", [&](QWidget& w) {
            // The configured user is kept in memory, and no message box reports the failed write.
            EXPECT_EQ(dlg.m_settings.user, "member");
            EXPECT_TRUE(MessageBoxTesting::TakeShown().empty());
            Button(w, IDCANCEL)->click();
        });
    dlg.DoModal();
}

// The choice reaches the scan at once and the store as Subfolders=1; off,
// the store holds no trace of it, as for a user who never chose.
TEST_F(MainDlgTest, SendingSubfoldersIsChosenInTheConfigurationAndKept)
{
    // The Subfolders box in the configuration turns listing of subfolders on and off for the next
    // scan.
    StoreSettings("ftp.example", "member", "secret", m_site);
    Put("index.htm", "home");
    std::filesystem::create_directories(m_site + "/img");
    WriteFile(m_site + "/img/logo.gif", "GIF89a");
    CMainDlg dlg;
    ModalScript script;
    script.When("Tolvark utility", [&](QWidget& w) {
              EXPECT_EQ(Summary(w).find("img/logo.gif"), std::string::npos);
              Button(w, IDC_CONFIGURE)->click();
          })
        .When("Tolvark configuration",
              [&](QWidget& w) {
                  ControlOf<QCheckBox>(w, IDC_SUBFOLDERS)->setChecked(true);
                  Button(w, IDOK)->click();
              })
        .When("Tolvark utility",
              [&](QWidget& w) {
                  // "GIF89a" is 6 bytes, so the listed line is img/logo.gif, a tab, 6.
                  EXPECT_NE(Summary(w).find("img/logo.gif\t6"), std::string::npos) << Summary(w);
                  EXPECT_EQ(StoredSetting("Files", "Subfolders"), "1");
                  Button(w, IDC_CONFIGURE)->click();
              })
        .When("Tolvark configuration",
              [&](QWidget& w) {
                  EXPECT_TRUE(ControlOf<QCheckBox>(w, IDC_SUBFOLDERS)->isChecked());
                  ControlOf<QCheckBox>(w, IDC_SUBFOLDERS)->setChecked(false);
                  Button(w, IDOK)->click();
              })
        .When("Tolvark utility", [&](QWidget& w) {
            EXPECT_EQ(Summary(w).find("img/logo.gif"), std::string::npos);
            // Unchecked, the key is gone, not stored as 0.
            EXPECT_FALSE(HasStoredSetting("Files", "Subfolders"));
            Button(w, IDCANCEL)->click();
        });
    dlg.DoModal();
    // Done confirms that every queued handler was run.
    EXPECT_TRUE(script.Done());
}

} // namespace

// Saves a picture of every dialog, as the user would see it, to compare
// with the dialog templates: dialog_snapshots OUTPUT-FOLDER
// Settings and state go to a temporary home, never the user's own.
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <fstream>

#include "app/SyncApp.h"
#include "framework/gui/Resources.h"
#include "framework/settings/SettingsStore.h"
#include "res/ProgramResources.h"
#include "ui/AboutDlg.h"
#include "ui/ConfigDlg.h"
#include "ui/DetailsDlg.h"
#include "ui/MainDlg.h"

namespace {

// Saves the dialog on the screen once it has painted, then closes it.
void SnapshotWhenShown(CDialog& dialog, const QString& file)
{
    // The timer has to be set before DoModal, since it fires inside the modal loop that DoModal
    // then runs. The dialog is captured by reference and stays alive because DoModal does not
    // return until EndDialog runs here.
    QTimer::singleShot(300, [&dialog, file] {
        // With no window there is no picture, but the dialog still closes, so the run goes on to
        // the next one.
        if (QWidget* window = dialog.GetSafeHwnd())
            window->grab().save(file);
        dialog.EndDialog(IDOK);
    });
}

// Does all its work inside InitInstance, showing each dialog in turn with settings written
// beforehand, so the dialogs open filled in rather than empty.
class SnapshotApp : public CSyncApp {
public:
    explicit SnapshotApp(QString out) : m_out(std::move(out)) {}

    bool InitInstance() override
    {
        // The writes below go through the store this key selects, so they have to follow it and
        // come before any dialog reads them.
        SetRegistryKey("Kestrin");
        const QString site = QDir::tempPath() + "/tolvark-snapshot-site";
        QDir().mkpath(site);
        // Three sample files give the main dialog something to list, and the long name fills the
        // name column.
        for (const char* name : {"index.htm", "logo.gif", "a-rather-long-file-name-for-the-column.htm"})
            std::ofstream(site.toStdString() + "/" + name) << "sample " << name;
        GetSettingsStore()->Write("HostData", "User", "member");
        GetSettingsStore()->Write("HostData", "Password", "secret");
        GetSettingsStore()->Write("Files", "Folder", site.toStdString());

        CMainDlg main;
        m_pMainWnd = &main;
        // Runs once the main dialog's loop is going. Each nested DoModal blocks until its own
        // timer closes it, so the pictures are taken one at a time and the main dialog is closed
        // last.
        QTimer::singleShot(300, [this, &main] {
            main.GetSafeHwnd()->grab().save(m_out + "/main.png");
            CConfigDlg config;
            config.m_settings.host = "ftp.larkhaven.example";
            config.m_settings.user = "member";
            config.m_settings.password = "secret";
            config.m_settings.pageFolder = "/home/member/site";
            SnapshotWhenShown(config, m_out + "/config.png");
            config.DoModal();
            CDetailsDlg details;
            // The details dialog gets the main dialog's change text, so its picture shows what the
            // main one listed.
            details.m_strText = main.m_editChanges.GetWindowText();
            SnapshotWhenShown(details, m_out + "/details.png");
            details.DoModal();
            CAboutDlg about;
            SnapshotWhenShown(about, m_out + "/about.png");
            about.DoModal();
            main.EndDialog(IDCANCEL);
        });
        main.DoModal();
        // Cleared because main is a local that is destroyed when this call returns.
        m_pMainWnd = nullptr;
        // The whole run has already happened inside this call, and false is returned once the main
        // dialog has closed.
        return false;
    }

private:
    QString m_out;
};

} // namespace

int main(int argc, char** argv)
{
    // Without an output folder the run ends at once with code 2.
    if (argc < 2)
        return 2;
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    SnapshotApp app(out);
    // Resources are set before AfxWinMain, because that call goes on to InitInstance and the
    // dialogs load from them.
    AfxSetResources(ProgramResources());
    return AfxWinMain(argc, argv);
}

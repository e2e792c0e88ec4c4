#include "app/SyncApp.h"

#include "framework/files/StateLock.h"
#include "framework/gui/MessageBox.h"
#include "framework/gui/Resources.h"
#include "framework/gui/WindowBeacon.h"
#include "framework/net/InternetSession.h"
#include "res/ResourceIds.h"
#include "tracker/ChangeTracker.h"
#include "ui/MainDlg.h"

const MessageMap* CSyncApp::GetMessageMap() const
{
    static const MessageMap map{CWinApp::GetMessageMap(), {ON_COMMAND<&CWinApp::OnHelp>(ID_HELP)}};
    return &map;
}

// Returns false in every case: the program ends when its window closes, or
// when a newcomer closes the first form.
bool CSyncApp::InitInstance()
{
    AfxSetDesktopIdentity("tolvark", AfxLoadIcon(IDR_MAINFRAME));
    if (!AfxSocketInit()) {
        AfxMessageBox(AfxLoadString(IDP_SOCKETS_INIT_FAILED), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    SetRegistryKey("Kestrin");
    if (!CMainDlg::AskForTheLoginAtFirstStart())
        return false;
    // For the window's whole life: it may write the record at any moment.
    const CStateLock lock(GetStateFilePath(), m_strAppName);
    if (!lock.Held()) {
        // A window of ours has it: that one comes to the front instead.
        if (CallRunningWindow(lock.LockFile()))
            return false;
        AfxMessageBox("The record of sent files, " + GetStateFilePath() + ", is in use by " + lock.Holder() +
                          ". Start Tolvark again when it has ended.",
                      MB_OK | MB_ICONEXCLAMATION);
        return false;
    }

    CMainDlg dlg;
    m_pMainWnd = &dlg;
    const CWindowBeacon beacon(lock.LockFile(), [&dlg] { BringToFront(dlg.GetSafeHwnd()); });
    dlg.DoModal();
    // The window is gone; the state file is written as dlg goes.
    m_pMainWnd = nullptr;
    return false;
}

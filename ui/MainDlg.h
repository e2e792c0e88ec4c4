#pragma once

#include <mutex>
#include <string>

#include "framework/gui/Controls.h"
#include "framework/gui/Dialog.h"
#include "framework/gui/DropFiles.h"
#include "framework/gui/UiCallQueue.h"
#include "ui/StoredSettings.h"
#include "upload/UploadTask.h"

// The program's window: the four settings, the change summary, and the
// commands Rescan, Details, Set as Up to date, Send and Cancel sending,
// Configure and Exit, About in the window's own menu, and a dropped file
// to choose a new page folder. During an upload it shows the run's status
// and progress.
class CMainDlg : public CDialog, public IUploadOwner {
public:
    explicit CMainDlg(CWnd* pParent = nullptr);
    ~CMainDlg() override;

    bool OnInitDialog() override;
    const MessageMap* GetMessageMap() const override;

    void OnRescan();
    void ShowChangeSummary();
    void SaveSettings();
    // With no login stored, asks for one; false when the user closed the
    // form instead, and the program is to end.
    static bool AskForTheLoginAtFirstStart();

    // Handlers.
    void OnSysCommand(unsigned nID, std::intptr_t lParam);
    void OnDestroy();
    void OnSend();
    void OnConfigure();
    void OnSetUpToDate();
    void OnDropFiles(CDropFiles& drop);
    void OnDetails();
    void OnTimer(unsigned id);

    // The upload run's calls, from the worker thread.
    void SetStatusText(const std::string& text) override;
    void ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone,
                      std::int64_t runTotal) override;
    // The status line names the files already.
    void OnFileStarted(const std::string&, std::int64_t) override {}
    void OnFileSent(const std::string&, std::int64_t) override {}
    void ShowMessage(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text, Tone tone) override;
    std::optional<std::string> AskPassphrase(const std::string& keyFile, bool again) override;
    void RememberPassiveMode() override;
    void RememberTrustedCertificate(const std::string& fingerprint) override;
    void OnUploadFinished() override;

    StoredSettings m_settings;
    CButton m_btnUpToDate;
    CEdit m_editChanges;
    CButton m_btnRescan;
    CButton m_btnConfigure;
    CButton m_btnExit;
    CProgressCtrl m_progressTotal;
    CStatic m_staticTotal;
    CStatic m_staticFile;
    CButton m_btnSend;
    CStatic m_staticStatus;
    CProgressCtrl m_progressFile;
    // Before the task: the worker may still call through it while the task
    // stops.
    CUiCallQueue m_uiCalls;
    // The record of the page folder, the window's; before the task, which
    // uses it during a run and is stopped before it goes. The state file
    // is written when it goes, after the run's last record.
    CChangeTracker m_tracker{false};
    CUploadTask m_uploadTask;
    HICON m_hAppIcon;
    // From Send until the window has taken the run's completion: the
    // worker may be gone before then.
    bool m_bSending = false;
    // The Host field the run sends to, for what it learns of the server.
    std::string m_strSendingHost;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    struct Figures {
        std::int64_t fileDone, fileSize, runDone, runTotal;
    };

    void ShowProgressNow(const Figures& figures);
    void ShowLatest();
    void ShowLatestStatus();
    void FinishUpload();

    // The run's latest progress report, which the window shows about 30
    // times a second: reports come far faster than a screen can show them,
    // and the worker must never wait for the painting.
    std::mutex m_latestMutex;
    Figures m_latestFigures{};
    bool m_figuresNew = false;
    // The run's latest status text: during a run the timer shows it with
    // the figures; otherwise one call to the window at a time does, and a
    // text that comes while one waits to be shown takes its place.
    std::string m_latestStatus;
    bool m_statusNew = false;
    bool m_statusPosted = false;
    bool m_statusOnTimer = false;
};

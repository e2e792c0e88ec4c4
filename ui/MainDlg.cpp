#include "ui/MainDlg.h"

#include <cctype>

#include "framework/gui/PasswordPrompt.h"
#include "framework/gui/WinApp.h"
#include "framework/settings/SettingsStore.h"
#include "res/ProgramResources.h"
#include "res/ResourceIds.h"
#include "ui/AboutDlg.h"
#include "ui/ChangeSummary.h"
#include "ui/ConfigDlg.h"
#include "ui/DetailsDlg.h"
#include "ui/PageFolderChoice.h"
#include "ui/StoredSettings.h"
#include "ui/ServerSettings.h"
#include "ui/SummaryTabStop.h"
#include "upload/ProgressFormat.h"

namespace {

constexpr const char* kTitle = "Tolvark utility";
// Shows the run's latest figures, about 30 times a second.
constexpr unsigned kFiguresTimer = 1;
constexpr unsigned kFiguresEvery = 33;

// The program's settings store, which start-up chooses before any window;
// a window made without one reads the defaults and keeps nothing.
CSettingsStore* Store()
{
    CWinApp* app = AfxGetApp();
    return app ? app->GetSettingsStore() : nullptr;
}

StoredSettings ReadSettings()
{
    if (CSettingsStore* store = Store())
        return ReadStoredSettings(*store, AfxGetAppName());
    return {kDefaultHost, {}, {}, DefaultPageFolder(), false};
}

void WriteSettings(const StoredSettings& settings)
{
    if (CSettingsStore* store = Store())
        WriteStoredSettings(*store, AfxGetAppName(), settings);
}

// Sets a text only when it differs from the one shown.
void SetTextIfChanged(CWnd& wnd, const std::string& text)
{
    if (wnd.GetWindowText() != text)
        wnd.SetWindowText(text);
}

} // namespace

CMainDlg::CMainDlg(CWnd* pParent)
    : CDialog(IDD_MAIN_DIALOG, pParent), m_uploadTask(this, m_tracker), m_hAppIcon(AfxLoadIcon(IDR_MAINFRAME))
{
}

// The worker reports into members that go before the task would stop it,
// and may be waiting for this window: the queue lets it go, then it stops.
CMainDlg::~CMainDlg()
{
    m_uiCalls.Close();
    m_uploadTask.Stop(true);
    m_uploadTask.WaitUntilIdle();
}

const MessageMap* CMainDlg::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {
                                    ON_WM_SYSCOMMAND<&CMainDlg::OnSysCommand>(),
                                    ON_WM_DESTROY<&CMainDlg::OnDestroy>(),
                                    ON_BN_CLICKED<&CMainDlg::OnSend>(IDC_SEND),
                                    ON_BN_CLICKED<&CMainDlg::OnConfigure>(IDC_CONFIGURE),
                                    ON_BN_CLICKED<&CMainDlg::OnRescan>(IDC_RESCAN),
                                    ON_BN_CLICKED<&CMainDlg::OnSetUpToDate>(IDC_UP_TO_DATE),
                                    ON_WM_DROPFILES<&CMainDlg::OnDropFiles>(),
                                    ON_BN_CLICKED<&CMainDlg::OnDetails>(IDC_DETAILS),
                                    ON_WM_TIMER<&CMainDlg::OnTimer>(),
                                }};
    return &map;
}

void CMainDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDC_UP_TO_DATE, m_btnUpToDate);
    DDX_Control(pDX, IDC_CHANGES, m_editChanges);
    DDX_Control(pDX, IDC_RESCAN, m_btnRescan);
    DDX_Control(pDX, IDC_CONFIGURE, m_btnConfigure);
    DDX_Control(pDX, IDCANCEL, m_btnExit);
    DDX_Control(pDX, IDC_PROGRESS_TOTAL, m_progressTotal);
    DDX_Control(pDX, IDC_TOTAL_FIGURES, m_staticTotal);
    DDX_Control(pDX, IDC_FILE_FIGURES, m_staticFile);
    DDX_Control(pDX, IDC_SEND, m_btnSend);
    DDX_Control(pDX, IDC_STATUS, m_staticStatus);
    DDX_Control(pDX, IDC_PROGRESS_FILE, m_progressFile);
}

bool CMainDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    const std::string about = AfxLoadString(IDS_ABOUTBOX);
    if (!about.empty()) {
        CMenu* menu = GetSystemMenu(false);
        menu->AppendMenu(MF_SEPARATOR);
        menu->AppendMenu(MF_STRING, IDM_ABOUTBOX, about);
    }
    SetIcon(m_hAppIcon, true);
    SetIcon(m_hAppIcon, false);

    m_settings = ReadSettings();

    if (m_settings.user.empty())
        OnConfigure();
    OnRescan();
    DragAcceptFiles(true);
    return true;
}

void CMainDlg::OnSysCommand(unsigned nID, std::intptr_t lParam)
{
    if ((nID & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        CDialog::OnSysCommand(nID, lParam);
    }
}

void CMainDlg::OnDestroy()
{
    if (CWinApp* app = AfxGetApp())
        app->WinHelp(0, HELP_QUIT);
    SaveSettings();
}

void CMainDlg::SaveSettings()
{
    WriteSettings(m_settings);
}

// Before the window, and with it the record of the page folder, exists: a
// newcomer who closes the form leaves neither settings nor a state file.
// The settings store keeps what it was given even where it cannot write
// it, so the window then finds the login there and does not ask again.
bool CMainDlg::AskForTheLoginAtFirstStart()
{
    const StoredSettings settings = ReadSettings();
    if (!settings.user.empty())
        return true;
    CConfigDlg config;
    config.m_bFirstStart = true;
    config.m_settings = settings;
    if (config.DoModal() != IDOK)
        return false;
    WriteSettings(config.m_settings);
    return true;
}

void CMainDlg::OnRescan()
{
    m_tracker.SetSubfolders(m_settings.subfolders);
    m_tracker.SetFolderAndRescan(m_settings.pageFolder);
    ShowChangeSummary();
    m_btnSend.EnableWindow(!m_tracker.ToSend().empty());
    if (std::string problem = m_tracker.PageFolderProblem(); !problem.empty()) {
        problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
        SetStatusText(problem);
    }
}

void CMainDlg::ShowChangeSummary()
{
    const std::string text = FormatChangeSummary(m_settings.pageFolder, m_tracker);
    m_editChanges.SetTabStops(kSummaryTabStop);
    m_editChanges.SetWindowText(text);
}

void CMainDlg::OnConfigure()
{
    CConfigDlg config;
    config.m_settings = m_settings;
    if (config.DoModal() != IDOK)
        return;
    const bool otherFolder = config.m_settings.pageFolder != m_settings.pageFolder ||
                             config.m_settings.subfolders != m_settings.subfolders;
    m_settings = config.m_settings;
    if (otherFolder)
        OnRescan();
    SaveSettings();
}

void CMainDlg::OnSetUpToDate()
{
    m_tracker.SetFolderAndMarkUpToDate(m_settings.pageFolder);
    OnRescan();
}

void CMainDlg::OnDetails()
{
    CDetailsDlg details;
    details.m_strText = m_editChanges.GetWindowText();
    details.DoModal();
}

// The whole path of the first file; the folder is what comes before its
// last separator. While a run uses the tracker, a drop changes nothing.
void CMainDlg::OnDropFiles(CDropFiles& drop)
{
    if (m_bSending || drop.GetCount() == 0)
        return;
    const std::string& path = drop.GetPath(0);
    const std::size_t cut = path.rfind('/');
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    const int answer = MessageBox("Are you sure you want to change base folder to " + folder + " ?",
                                  "Confirmation", MB_YESNO | MB_ICONQUESTION);
    if (answer == IDYES) {
        m_settings.pageFolder = folder;
        OnRescan();
    }
}

void CMainDlg::OnSend()
{
    if (m_bSending) {
        m_uploadTask.Stop(false);
        m_btnSend.EnableWindow(false);
        return;
    }
    m_btnSend.SetWindowText("&Cancel sending");
    m_btnExit.EnableWindow(false);
    m_btnConfigure.EnableWindow(false);
    m_btnRescan.EnableWindow(false);
    m_btnUpToDate.EnableWindow(false);
    m_bSending = true;
    {
        std::lock_guard lock(m_latestMutex);
        m_figuresNew = false;
        m_statusOnTimer = true;
    }
    SetTimer(kFiguresTimer, kFiguresEvery);
    // The worker reads the login from its own copy: the texts here belong
    // to this thread.
    m_strSendingHost = m_settings.host;
    m_uploadTask.SetLogin({m_settings.host, m_settings.user, m_settings.password,
                           Store() ? ReadServerChoices(*Store(), m_settings.host) : ServerChoices{}});
    if (!m_uploadTask.Start()) {
        m_staticStatus.SetWindowText("Can't start sending");
        FinishUpload();
    }
}

// A run sets several texts a file; the window shows the latest when it
// comes to it, in its place among the run's other calls.
void CMainDlg::SetStatusText(const std::string& text)
{
    {
        std::lock_guard lock(m_latestMutex);
        m_latestStatus = text;
        m_statusNew = true;
        if (m_statusOnTimer || m_statusPosted)
            return;
        m_statusPosted = true;
    }
    m_uiCalls.Post([this] { ShowLatestStatus(); });
}

void CMainDlg::ShowLatestStatus()
{
    std::string text;
    {
        std::lock_guard lock(m_latestMutex);
        m_statusPosted = false;
        if (!m_statusNew)
            return;
        m_statusNew = false;
        text.swap(m_latestStatus);
    }
    m_staticStatus.SetWindowText(text);
}

void CMainDlg::ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone, std::int64_t runTotal)
{
    std::lock_guard lock(m_latestMutex);
    m_latestFigures = {fileDone, fileSize, runDone, runTotal};
    m_figuresNew = true;
}

void CMainDlg::OnTimer(unsigned id)
{
    if (id == kFiguresTimer)
        ShowLatest();
}

// The run's latest status text and figures, where they are new.
void CMainDlg::ShowLatest()
{
    ShowLatestStatus();
    Figures figures;
    {
        std::lock_guard lock(m_latestMutex);
        if (!m_figuresNew)
            return;
        figures = m_latestFigures;
        m_figuresNew = false;
    }
    ShowProgressNow(figures);
}

void CMainDlg::ShowProgressNow(const Figures& f)
{
    SetTextIfChanged(m_staticFile, FormatFigures(f.fileDone, f.fileSize));
    SetTextIfChanged(m_staticTotal, FormatFigures(f.runDone, f.runTotal));
    m_progressFile.SetPos(Percentage(f.fileDone, f.fileSize));
    const int runPercentage = Percentage(f.runDone, f.runTotal);
    m_progressTotal.SetPos(runPercentage);
    SetTextIfChanged(*this, std::to_string(runPercentage) + "% Tolvarking...");
}

void CMainDlg::ShowMessage(const std::string& text)
{
    m_uiCalls.Call([this, &text] {
        ShowLatest(); // what the run said before it
        MessageBox(text, nullptr, MB_OK);
    });
}

void CMainDlg::ShowWarning(const std::string& text)
{
    m_uiCalls.Call([this, &text] {
        ShowLatest(); // what the run said before it
        MessageBox(text, nullptr, MB_OK | MB_ICONEXCLAMATION);
    });
}

bool CMainDlg::AskYesNo(const std::string& text, Tone tone)
{
    bool yes = false;
    m_uiCalls.Call([this, &text, tone, &yes] {
        ShowLatest(); // what the run said before it
        const unsigned icon = tone == Tone::warning ? MB_ICONEXCLAMATION : MB_ICONQUESTION;
        yes = MessageBox(text, nullptr, MB_YESNO | icon | MB_DEFBUTTON2) == IDYES;
    });
    return yes;
}

// Kept in the keyring, like the password; asked for when the keyring has
// none, or the one it had was wrong, which goes from the keyring.
std::optional<std::string> CMainDlg::AskPassphrase(const std::string& keyFile, bool again)
{
    std::optional<std::string> passphrase;
    m_uiCalls.Call([this, &keyFile, again, &passphrase] {
        if (again)
            WriteKeyPassphrase(AfxGetAppName(), keyFile, "");
        else
            passphrase = ReadKeyPassphrase(AfxGetAppName(), keyFile);
        if (passphrase)
            return;
        ShowLatest(); // what the run said before it
        passphrase = AskForPassword(GetSafeHwnd(),
                                    std::string(again ? "That passphrase is wrong.\n\n" : "") + "The key " + keyFile +
                                        " is protected by a passphrase. Enter it to log in to " + m_strSendingHost +
                                        ":",
                                    "Key passphrase");
        if (passphrase)
            WriteKeyPassphrase(AfxGetAppName(), keyFile, *passphrase);
    });
    return passphrase;
}

void CMainDlg::RememberPassiveMode()
{
    m_uiCalls.Post([this] {
        if (CSettingsStore* store = Store())
            ::RememberPassiveMode(*store, m_strSendingHost);
    });
}

void CMainDlg::RememberTrustedCertificate(const std::string& fingerprint)
{
    m_uiCalls.Post([this, fingerprint] {
        if (CSettingsStore* store = Store())
            ::RememberTrustedCertificate(*store, m_strSendingHost, fingerprint);
    });
}

// The completion's work on the window and the tracker is done on the
// user-interface thread, once the worker has let go of the tracker.
void CMainDlg::OnUploadFinished()
{
    m_uiCalls.Post([this] { FinishUpload(); });
}

void CMainDlg::FinishUpload()
{
    m_uploadTask.WaitUntilIdle();
    // The figures keep the run's last report; the bars start again.
    KillTimer(kFiguresTimer);
    {
        std::lock_guard lock(m_latestMutex);
        m_statusOnTimer = false;
    }
    ShowLatest();
    m_bSending = false;
    m_btnSend.SetWindowText("&Send");
    m_btnSend.EnableWindow(true);
    m_btnExit.EnableWindow(true);
    m_btnConfigure.EnableWindow(true);
    m_btnRescan.EnableWindow(true);
    m_btnUpToDate.EnableWindow(true);
    SetWindowText(kTitle);
    m_progressFile.SetPos(0);
    m_progressTotal.SetPos(0);
    OnRescan();
}

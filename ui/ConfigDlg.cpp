#include "ui/ConfigDlg.h"

#include "framework/gui/FolderChooser.h"
#include "framework/net/HostField.h"
#include "framework/net/InternetException.h"
#include "res/ProgramResources.h"
#include "ui/StoredSettings.h"
#include "res/ResourceIds.h"
#include "ui/PageFolderChoice.h"

CConfigDlg::CConfigDlg(CWnd* pParent) : CDialog(IDD_CONFIG_DIALOG, pParent) {}

const MessageMap* CConfigDlg::GetMessageMap() const
{
    static const MessageMap map{CDialog::GetMessageMap(),
                                {ON_WM_CLOSE<&CConfigDlg::OnClose>(),
                                 ON_BN_CLICKED<&CConfigDlg::OnBrowseFolder>(IDC_BROWSE_FOLDER)}};
    return &map;
}

// At the first start there is no window to go back to: a newcomer who
// closes the form leaves the program.
void CConfigDlg::OnClose()
{
    if (m_bFirstStart)
        EndDialog(IDCANCEL);
    else
        CDialog::OnClose();
}

// Opens where the field points, when it names a folder; the field takes
// the folder chosen.
void CConfigDlg::OnBrowseFolder()
{
    const std::string current = m_editPageFolder.GetWindowText();
    if (const std::optional<std::string> folder =
            ChooseFolder(GetSafeHwnd(), "Choose the folder that holds your site's pages", current))
        m_editPageFolder.SetWindowText(*folder);
}

void CConfigDlg::DoDataExchange(CDataExchange* pDX)
{
    DDX_Control(pDX, IDCANCEL, m_btnCancel);
    DDX_Control(pDX, IDC_PASSWORD, m_editPassword);
    DDX_Control(pDX, IDC_REENTER, m_editReenter);
    DDX_Control(pDX, IDC_PAGE_FOLDER, m_editPageFolder);
    DDX_Text(pDX, IDC_HOST, m_settings.host);
    DDX_Text(pDX, IDC_USER, m_settings.user);
    DDX_Text(pDX, IDC_PASSWORD, m_settings.password);
    DDX_Text(pDX, IDC_PAGE_FOLDER, m_settings.pageFolder);
    DDX_Check(pDX, IDC_SUBFOLDERS, m_settings.subfolders);
}

bool CConfigDlg::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_editReenter.SetWindowText(m_settings.password);
    // Decided once: the user cannot back out before the login is complete.
    // An SFTP login may do without a password: keys log in.
    if (m_settings.user.empty() || (m_settings.password.empty() && !IsSftpHost(m_settings.host)) ||
        m_settings.host.empty())
        m_btnCancel.EnableWindow(false);
    return true;
}

void CConfigDlg::OnOK()
{
    if (ValidateInput())
        CDialog::OnOK();
}

// A field that names a scheme, a port, a path or a login is read at once:
// every Send would fail on what cannot be read. A plain host keeps the
// checks it always had, at connection time.
bool CConfigDlg::IsAcceptedHostField(const std::string& host)
{
    if (!NamesAScheme(host) && host.find_first_of(":/@") == std::string::npos)
        return true;
    try {
        ParseHostField(host);
        return true;
    } catch (const CInternetException&) {
        return false;
    }
}

bool CConfigDlg::IsSftpHost(const std::string& host)
{
    try {
        return ParseHostField(host).protocol == Protocol::sftp;
    } catch (const CInternetException&) {
        return false;
    }
}

// Never shows what stands before an "@": it may be a password.
std::string CConfigDlg::HostProblem(const std::string& host)
{
    const std::string forms = "Write a host name, with \":port\" after it for another port than the usual, and "
                              "ftp://, ftps:// (FTP with TLS; implicit TLS on port 990) or sftp:// (SFTP) before it "
                              "to choose how files are sent:\n" +
                              std::string(kDefaultHost) + "\nftps://" + kDefaultHost + "\nsftp://" + kDefaultHost +
                              ":2222";
    if (host.find('@') != std::string::npos)
        return "The host field cannot hold a login name or password: they go in their own fields. " + forms;
    return "The host \"" + host + "\" cannot be used. " + forms;
}

bool CConfigDlg::ValidateInput()
{
    UpdateData(true);
    if (m_editReenter.GetWindowText() != m_settings.password) {
        MessageBox("Passwords you have entered are different\nPlease try again", "Error entering password",
                   MB_OK | MB_ICONSTOP);
        return false;
    }
    std::string problem;
    if (m_settings.user.empty())
        problem = "You MUST enter valid name";
    else if (m_settings.host.empty())
        problem = std::string("You MUST enter valid host name\n(like ") + kDefaultHost + ")";
    else if (!IsAcceptedHostField(m_settings.host))
        problem = HostProblem(m_settings.host);
    else if (m_settings.password.empty() && !IsSftpHost(m_settings.host))
        problem = "You MUST enter your password";
    else if (m_settings.subfolders)
        problem = TooWideWithSubfolders(m_settings.pageFolder).value_or("");
    if (problem.empty())
        return true;
    MessageBox(problem, nullptr, MB_OK | MB_ICONSTOP);
    return false;
}

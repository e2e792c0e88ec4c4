/*
 * Holds the single application object and starts the program. AfxWinMain first answers the command
 * line under a console-only QCoreApplication, then opens the window system and calls InitInstance.
 * The constructor registers the object in a global, which the Afx accessors read; they return null
 * or empty when there is none. Help turns the active dialog's template id into a topic, and the
 * topic into a fragment of the HTML manual, which the desktop opens.
 */
#include "framework/gui/WinApp.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QPixmap>
#include <QUrl>

#include "framework/commandline/CommandLine.h"
#include "framework/gui/Dialog.h"
#include "framework/gui/DialogWindow.h"
#include "framework/gui/MessageBox.h"
#include "framework/gui/QtText.h"
#include "framework/gui/Resources.h"
#include "framework/gui/WindowSystem.h"
#include "framework/settings/SettingsStore.h"

namespace {

// Set by the constructor and cleared only by the destructor of that same object, so one
// application's destructor cannot clear a later one.
CWinApp* g_app = nullptr;

// The part of the manual, by its id there, that each dialog's help topic
// opens.
struct HelpSection {
    std::uint32_t topic;
    const char* id;
};
// Topics are 0x20000 plus a dialog's template id, as OnHelp builds them; a topic that is not
// listed opens the manual at its start.
constexpr HelpSection kHelpSections[] = {
    {0x20081, "main-window"},
    {0x20082, "configuration"},
    {0x20083, "details"},
    {0x20064, "about"},
};

QString HelpSectionOf(std::uint32_t topic)
{
    for (const HelpSection& section : kHelpSections)
        if (section.topic == topic)
            return QString::fromLatin1(section.id);
    // An unknown topic gives an empty string, which WinHelp takes as no fragment.
    return {};
}

} // namespace

CWinApp::CWinApp()
{
    g_app = this;
}

CWinApp::~CWinApp()
{
    if (g_app == this)
        g_app = nullptr;
}

void CWinApp::SetRegistryKey(const std::string& company)
{
    // Replaces any earlier store. The path uses m_strAppName as it is at the time of the call;
    // AfxWinMain sets it before InitInstance.
    m_settings = std::make_unique<CSettingsStore>(CSettingsStore::PathFor(company, m_strAppName));
}

bool CWinApp::WinHelp(std::uint32_t data, unsigned command)
{
    // HELP_QUIT succeeds and does nothing, because the browser that shows the manual belongs to
    // the user.
    if (command == HELP_QUIT)
        return true;
    const QString manual = ToQString(GetHelpFilePath());
    if (QFileInfo(manual).isFile()) {
        QUrl url = QUrl::fromLocalFile(manual);
        // Only HELP_CONTEXT adds a fragment: topic 0x20081 opens manual.html#main-window.
        if (const QString section = command == HELP_CONTEXT ? HelpSectionOf(data) : QString(); !section.isEmpty())
            url.setFragment(section);
        // A manual that exists but that the desktop cannot open ends at the same message as a
        // missing manual.
        if (QDesktopServices::openUrl(url))
            return true;
    }
    AfxMessageBox("Failed to launch help.", MB_OK | MB_ICONEXCLAMATION);
    return false;
}

// Beside the program in the installed tree: bin/TOLVARK finds
// share/doc/tolvark/manual.html. A build folder has none.
std::string CWinApp::GetHelpFilePath() const
{
    if (!m_strHelpFilePath.empty())
        return m_strHelpFilePath;
    return ToStdString(
        QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/doc/tolvark/manual.html")));
}

void CWinApp::OnHelp()
{
    constexpr std::uint32_t dialogTopics = 0x20000;
    // A modal dialog in front is chosen over the main window. When neither one is a DialogWindow,
    // Help does nothing. For example, template id 0x83 gives topic 0x20083.
    auto* dialog = dynamic_cast<DialogWindow*>(QApplication::activeModalWidget());
    if (!dialog && m_pMainWnd)
        dialog = dynamic_cast<DialogWindow*>(m_pMainWnd->GetSafeHwnd());
    if (dialog)
        WinHelp(dialogTopics + static_cast<std::uint32_t>(dialog->Owner().GetTemplateId()));
}

CWinApp* AfxGetApp()
{
    return g_app;
}

CWnd* AfxGetMainWnd()
{
    return g_app ? g_app->m_pMainWnd : nullptr;
}

std::string AfxGetAppName()
{
    return g_app ? g_app->m_strAppName : std::string();
}

std::string ApplicationNameOf(const std::string& programPath)
{
    return ToStdString(QFileInfo(ToQString(programPath)).completeBaseName());
}

void AfxSendHelpCommand()
{
    const CMessage help{WM_COMMAND, ID_HELP};
    // The main window sees the command first, and only when it is a CDialog that has a window. If
    // it does not handle the command, the application gets it.
    if (auto* main = dynamic_cast<CDialog*>(AfxGetMainWnd()); main && main->GetSafeHwnd()) {
        if (main->OnCmdMsg(help))
            return;
    }
    if (CWinApp* app = AfxGetApp())
        app->OnCmdMsg(help);
}

void AfxSetDesktopIdentity(const std::string& desktopFileName, HICON icon)
{
    QGuiApplication::setDesktopFileName(ToQString(desktopFileName));
    // A null icon leaves the application's window icon as it is.
    if (icon)
        QApplication::setWindowIcon(QIcon(QPixmap(icon)));
}

int AfxWinMain(int argc, char** argv)
{
    CWinApp* app = AfxGetApp();
    if (!app)
        return 1;
    {
        // The command line is answered before the desktop is asked for
        // anything, so that --help and --version work without one.
        QCoreApplication console(argc, argv);
        // The name is the program file's base name, so a renamed program gets a different
        // application name.
        app->m_strAppName = ApplicationNameOf(ToStdString(QCoreApplication::applicationFilePath()));
        QCoreApplication::setApplicationName(ToQString(app->m_strAppName));
        QCoreApplication::setApplicationVersion(ToQString(AfxGetVersion().productVersion));
        // A status means the command line was answered in full and the program ends with that
        // status; no status means it goes on to the window system.
        if (const std::optional<int> status = AnswerCommandLine())
            return *status;
    }
    // Without a named display, the program returns 1 before the window system is opened.
    if (!DisplayIsNamed())
        return 1;
    const std::unique_ptr<QApplication> application = OpenWindowSystem(argc, argv);
    QApplication::setApplicationName(ToQString(app->m_strAppName));
    app->InitInstance();
    // The exit status is 0 once InitInstance returns, whatever it returned, and the QApplication
    // is destroyed when this function returns.
    return 0;
}

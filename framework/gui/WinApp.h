#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "framework/gui/CmdTarget.h"
#include "framework/gui/Resources.h"

class CSettingsStore;
class CWnd;

// The one application object. Its constructor makes it the program's
// application; AfxWinMain then starts the framework and calls
// InitInstance, which carries the whole life of the program.
class CWinApp : public CCmdTarget {
public:
    CWinApp();
    ~CWinApp() override;

    virtual bool InitInstance() = 0;

    // Selects the settings store: the user's settings of this company and
    // application (a file that only its owner may read, since it holds a
    // password).
    void SetRegistryKey(const std::string& company);
    // The store; none before SetRegistryKey.
    CSettingsStore* GetSettingsStore() const { return m_settings.get(); }

    // Opens the manual in the desktop's browser, at the part for the topic
    // (a dialog's: 0x20000 plus its resource number), or at its beginning
    // for a topic it has no part for. Where there is no manual, or the
    // desktop cannot open it, reports "Failed to launch help.". Quitting
    // does nothing: the browser is the user's.
    virtual bool WinHelp(std::uint32_t data, unsigned command = HELP_CONTEXT);
    // The Help command: the topic of the dialog that has the focus.
    void OnHelp();
    // The manual that Help opens: m_strHelpFilePath when set, else the
    // installed one, <program's folder>/../share/doc/tolvark/manual.html.
    std::string GetHelpFilePath() const;

    std::string m_strAppName;
    // Another manual than the installed one; empty for that.
    std::string m_strHelpFilePath;
    CWnd* m_pMainWnd = nullptr;

private:
    std::unique_ptr<CSettingsStore> m_settings;
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
std::string AfxGetAppName();
// The file name of a program without its folder and its last extension.
std::string ApplicationNameOf(const std::string& programPath);
// Sends the Help command to the main window, from where it reaches the
// application.
void AfxSendHelpCommand();

// Names the desktop entry that the program's windows belong to (the
// .desktop file's name without its extension) and gives all of them the
// icon. Called before the first window.
void AfxSetDesktopIdentity(const std::string& desktopFileName, HICON icon);

// Answers the command line, then starts the framework around the
// application object and runs it. Returns the program's exit status.
int AfxWinMain(int argc, char** argv);

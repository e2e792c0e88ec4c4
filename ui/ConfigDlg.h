#pragma once

#include <string>

#include "framework/gui/Controls.h"
#include "framework/gui/Dialog.h"
#include "ui/StoredSettings.h"

// Edits the four settings. OK checks them first: the password typed the
// same way twice, login name, host and password not empty (the password
// may be, for an SFTP host, where keys log in), and a host that names a
// scheme, a port, a path or a login one that can be used.
class CConfigDlg : public CDialog {
public:
    explicit CConfigDlg(CWnd* pParent = nullptr);
    bool OnInitDialog() override;
    void OnOK() override;
    const MessageMap* GetMessageMap() const override;
    // Closing the window gives up, even while Cancel is disabled, when
    // the form is the first thing the program shows.
    void OnClose();
    // Browse...: a folder chooser for the page folder.
    void OnBrowseFolder();

    bool m_bFirstStart = false;
    CButton m_btnCancel;
    CEdit m_editPassword;
    CEdit m_editReenter;
    CEdit m_editPageFolder;
    StoredSettings m_settings;

protected:
    void DoDataExchange(CDataExchange* pDX) override;

private:
    bool ValidateInput();
    static bool IsAcceptedHostField(const std::string& host);
    static std::string HostProblem(const std::string& host);
    static bool IsSftpHost(const std::string& host);
};

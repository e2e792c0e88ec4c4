#include "upload/UploadTask.h"

#include <cstdio>
#include <memory>

#include "framework/net/FtpConnection.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/InternetSession.h"
#include "framework/net/ServerTrust.h"
#include "upload/SendList.h"
#include "upload/ServerTrustQuestion.h"

namespace {

// A name may hold any byte but "/" and NUL; a line feed or a tab in it
// would break the list apart.
std::string Printable(const std::string& name)
{
    std::string text;
    for (unsigned char c : name) {
        if (c == '\\') {
            text += "\\\\";
        } else if (c < 0x20 || c == 0x7F) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}

std::string NotSentMessage(const std::vector<CSendList::NotSent>& notSent)
{
    std::string text = "These files were not sent:";
    for (const CSendList::NotSent& file : notSent)
        text += "\n" + Printable(file.name) + ": " + file.reason;
    return text;
}

} // namespace

CUploadTask::CUploadTask(IUploadOwner* pOwner) : m_pOwner(pOwner) {}

// A server that cannot be trusted is put before the user, who may trust it
// once and for all; then the login goes again. Null when the user did not
// trust it.
std::unique_ptr<CFtpConnection> CUploadTask::Connect(CInternetSession& session)
{
    for (;;) {
        try {
            return session.GetFtpConnection(m_login.host, m_login.user, m_login.password, m_login.choices);
        } catch (const CServerTrustException& e) {
            if (!TrustAfterAsking(e.m_problem, m_login, *m_pOwner))
                return nullptr;
        }
    }
}

CUploadTask::~CUploadTask()
{
    Stop(true);
    WaitUntilIdle();
}

// Logs in and sends the send list; reports how it ended, and which files
// it left out and why, through the owner; and ends with the owner's
// completion call whatever happens.
std::uint32_t CUploadTask::Run()
{
    if (m_tracker.m_arrToSend.empty()) {
        m_pOwner->OnUploadFinished();
        return 0;
    }

    CInternetSession session;
    session.SetCancelFlag(m_bCancel);
    CSendList sendList(m_tracker, *m_pOwner, m_bCancel);
    std::unique_ptr<CFtpConnection> connection;
    m_pOwner->SetStatusText("Connecting to " + m_login.host);
    try {
        connection = Connect(session);
        if (connection) {
            m_pOwner->SetStatusText("Connected");
            sendList.SendAll(*connection);
            m_pOwner->SetStatusText("Done");
        } else {
            m_pOwner->SetStatusText("Server not trusted");
        }
    } catch (const UploadCancelled&) {
        m_pOwner->SetStatusText("Operation cancelled");
    } catch (const CInternetException& e) {
        if (e.m_dwError == ERROR_INTERNET_OPERATION_CANCELLED) {
            m_pOwner->SetStatusText("Operation cancelled");
        } else {
            const std::string text =
                e.m_dwError == ERROR_FTP_DROPPED ? "FTP connection lost" : "Can't connect to host";
            m_pOwner->SetStatusText(text);
            m_pOwner->ShowMessage("Connection error: " + text);
        }
    } catch (const std::exception& e) {
        const std::string text = std::string("Sending failed: ") + e.what();
        m_pOwner->SetStatusText(text);
        m_pOwner->ShowMessage(text);
    }
    for (const std::string& notice : sendList.Notices())
        m_pOwner->ShowMessage(notice);
    if (!sendList.NotSentFiles().empty())
        m_pOwner->ShowMessage(NotSentMessage(sendList.NotSentFiles()));

    if (connection) {
        connection->Close();
        connection.reset();
    }
    m_pOwner->OnUploadFinished();
    return 0;
}

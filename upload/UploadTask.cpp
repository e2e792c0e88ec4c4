#include "upload/UploadTask.h"

#include <chrono>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>

#include "framework/files/TextConversion.h"
#include "framework/net/FtpConnection.h"
#include "framework/net/HostField.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/InternetSession.h"
#include "framework/net/ServerTrust.h"
#include "upload/RunLog.h"
#include "upload/SendList.h"
#include "upload/ServerTrustQuestion.h"

namespace {

std::string NotSentMessage(const std::vector<NotSentFile>& notSent)
{
    std::string text = "These files were not sent:";
    for (const NotSentFile& file : notSent)
        text += "\n" + PrintableName(file.name) + ": " + file.reason;
    return text;
}

constexpr std::chrono::seconds kMoreLoginsTimeout(10);
constexpr std::chrono::seconds kTidyingTimeout(1);

std::int64_t Now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

CUploadTask::CUploadTask(IUploadOwner* pOwner, CChangeTracker& tracker) : m_tracker(tracker), m_pOwner(pOwner) {}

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
// it left out and why, through the owner and in the run log; and ends with
// the owner's completion call whatever happens.
std::uint32_t CUploadTask::Run()
{
    m_report = {};
    m_report.start = Now();
    if (!m_tracker.ToSend().empty())
        Send();
    // Whatever the run's end, the files the scan found gone are gone from
    // the record too.
    m_tracker.PruneDeleted();
    // The run's records go from the journal into the state file; where they
    // cannot, they stay in the journal, which the next start folds in.
    if (m_tracker.HasJournal() && !m_tracker.SaveState())
        m_pOwner->ShowMessage(m_tracker.SaveFailure() +
                              ". The files sent are on the server; their records wait beside it until it can be.");
    m_report.end = Now();
    AppendToRunLog(ShownHostField(m_login.host), m_report);
    m_pOwner->OnUploadFinished();
    return 0;
}

void CUploadTask::Send()
{
    CInternetSession session;
    session.SetCancelFlag(CancelFlag());
    // The connections of a run talk at once; the listener hears a line at
    // a time.
    std::mutex conversationMutex;
    const auto conversation = [&](const std::string& line) {
        std::lock_guard lock(conversationMutex);
        m_login.conversation(line);
    };
    if (m_login.conversation)
        session.SetConversationListener(conversation);
    // The connections of a run ask the owner once for the passphrase of a
    // key, and again only when it was wrong.
    std::mutex passphraseMutex;
    std::map<std::string, std::optional<std::string>> passphrases;
    const auto passphrase = [&](const std::string& keyFile, bool again) {
        std::lock_guard lock(passphraseMutex);
        const auto known = passphrases.find(keyFile);
        if (known != passphrases.end() && !again)
            return known->second;
        return passphrases[keyFile] = m_pOwner->AskPassphrase(keyFile, again);
    };
    session.SetPassphraseSource(passphrase);
    CSendList sendList(m_tracker, *m_pOwner, CancelFlag(), m_retryWaits);
    // Passive like the first connection where it had to be; a server that
    // refuses one more login, would have to be trusted anew, or greets and
    // then keeps silent for 10 s, has fewer connections.
    const CSendList::MoreLogins moreLogins = [&](bool passive) -> std::unique_ptr<CFtpConnection> {
        ServerChoices choices = m_login.choices;
        choices.passive = choices.passive || passive;
        try {
            return session.GetFtpConnection(m_login.host, m_login.user, m_login.password, choices,
                                            kMoreLoginsTimeout);
        } catch (const CServerTrustException&) {
            return nullptr;
        } catch (const CInternetException& e) {
            if (e.m_dwError == ERROR_INTERNET_OPERATION_CANCELLED)
                throw;
            return nullptr;
        }
    };
    // Over a login of its own, which the run's Cancel does not stop, with
    // a second at most for each answer: a server that keeps silent keeps
    // the copies until a later run lists their folder.
    const CSendList::RemoveLeftCopies removeLeftCopies = [&](const std::vector<std::string>& paths) {
        const std::atomic<std::int32_t> never{0};
        CInternetSession tidying;
        tidying.SetCancelFlag(never);
        tidying.SetTimeouts(kTidyingTimeout);
        tidying.SetPassphraseSource(passphrase);
        if (m_login.conversation)
            tidying.SetConversationListener(conversation);
        try {
            std::unique_ptr<CFtpConnection> connection =
                tidying.GetFtpConnection(m_login.host, m_login.user, m_login.password, m_login.choices);
            for (const std::string& path : paths)
                connection->RemoveFile(path);
            connection->Close();
        } catch (const CInternetException&) {
            // Not now: a later run removes them.
        }
    };
    std::unique_ptr<CFtpConnection> connection;
    m_pOwner->SetStatusText("Connecting to " + ShownHostField(m_login.host));
    try {
        connection = Connect(session);
        if (connection) {
            m_pOwner->SetStatusText("Connected");
            sendList.SendAll(*connection, moreLogins, removeLeftCopies);
            // A run that left files out is done, but not with everything.
            const std::size_t notSent = sendList.NotSentFiles().size();
            End(UploadReport::Outcome::done,
                notSent == 0 ? "Done"
                             : "Done; " + std::to_string(notSent) + (notSent == 1 ? " file" : " files") + " not sent");
        } else {
            End(UploadReport::Outcome::notTrusted, "Server not trusted");
        }
    } catch (const UploadCancelled&) {
        End(UploadReport::Outcome::cancelled, "Operation cancelled");
    } catch (const CInternetException& e) {
        if (e.m_dwError == ERROR_INTERNET_OPERATION_CANCELLED) {
            End(UploadReport::Outcome::cancelled, "Operation cancelled");
        } else if (e.Refused() == Refusal::noRoom) {
            // Every next file would be refused as well.
            End(UploadReport::Outcome::failed, "The server is full");
            m_report.error = ShownHostField(m_login.host) + ": " + e.Detail();
            m_pOwner->ShowMessage("Sending stopped: the server has no room for more files.\n" + m_report.error);
        } else {
            const std::string text =
                e.m_dwError == ERROR_FTP_DROPPED ? "FTP connection lost" : "Can't connect to host";
            End(UploadReport::Outcome::failed, text);
            // What actually happened, which the status text covers for
            // many causes, on a line of its own.
            m_report.error = ShownHostField(m_login.host) + ": " + e.Detail();
            m_pOwner->ShowMessage("Connection error: " + text + "\n" + m_report.error);
        }
    } catch (const std::exception& e) {
        const std::string text = std::string("Sending failed: ") + e.what();
        End(UploadReport::Outcome::failed, text);
        m_pOwner->ShowMessage(text);
    }
    for (const std::string& notice : sendList.Notices())
        m_pOwner->ShowMessage(notice);
    if (!sendList.NotSentFiles().empty())
        m_pOwner->ShowMessage(NotSentMessage(sendList.NotSentFiles()));
    m_report.sent = sendList.SentFiles();
    m_report.bytesSent = sendList.BytesSent();
    m_report.notSent = sendList.NotSentFiles();

    if (connection) {
        connection->Close();
        connection.reset();
    }
}

void CUploadTask::End(UploadReport::Outcome outcome, const std::string& status)
{
    m_report.outcome = outcome;
    m_report.status = status;
    m_pOwner->SetStatusText(status);
}

#pragma once

#include <memory>

#include "tracker/ChangeTracker.h"
#include "upload/BackgroundTask.h"
#include "upload/SendList.h"
#include "upload/UploadOwner.h"
#include "upload/UploadReport.h"

class CFtpConnection;
class CInternetSession;

// Sends its owner's send list to the server on a worker thread, reporting
// to the owner: over FTP, FTPS or SFTP, small files over several
// connections at once. A run ends in one place for every owner: the
// records of the vanished files go, the journal is folded into the state
// file, the run log gets its block, and then the owner hears
// OnUploadFinished.
class CUploadTask : public CBackgroundTask {
public:
    // The tracker is the owner's and must outlive the task; the worker
    // uses it while it runs, and no one else may then.
    CUploadTask(IUploadOwner* pOwner, CChangeTracker& tracker);
    // Stops a running upload and waits for it, so that the tracker is free
    // when its owner destroys it.
    ~CUploadTask() override;

    std::uint32_t Run() override;

    // Where and as whom the next run logs in; set on the thread that
    // starts the run, while none runs.
    void SetLogin(UploadLogin login) { m_login = std::move(login); }
    const UploadLogin& Login() const { return m_login; }
    // The waits before a file that failed for a reason that may pass goes
    // again; set while no run runs.
    void SetRetryWaits(CSendList::RetryWaits waits) { m_retryWaits = std::move(waits); }
    // How the last run went; read once the owner has heard
    // OnUploadFinished and the worker has left (WaitUntilIdle).
    const UploadReport& Report() const { return m_report; }

    CChangeTracker& Tracker() { return m_tracker; }
    const CChangeTracker& Tracker() const { return m_tracker; }

private:
    void Send();
    void End(UploadReport::Outcome outcome, const std::string& status);
    std::unique_ptr<CFtpConnection> Connect(CInternetSession& session);

    CChangeTracker& m_tracker;
    IUploadOwner* m_pOwner;
    UploadLogin m_login;
    CSendList::RetryWaits m_retryWaits = CSendList::DefaultRetryWaits();
    UploadReport m_report;
};

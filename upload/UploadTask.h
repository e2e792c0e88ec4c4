#pragma once

#include <memory>

#include "tracker/ChangeTracker.h"
#include "upload/BackgroundTask.h"
#include "upload/SendList.h"
#include "upload/UploadOwner.h"
#include "upload/UploadReport.h"

class CFtpConnection;
class CInternetSession;

// Sends the tracker's send list to the FTP host on a worker thread,
// reporting to its owner window.
class CUploadTask : public CBackgroundTask {
public:
    explicit CUploadTask(IUploadOwner* pOwner);
    // Stops a running upload and waits for it before the tracker, and with
    // it the state file's last write, goes.
    ~CUploadTask() override;

    std::uint32_t Run() override;

    CChangeTracker m_tracker;
    IUploadOwner* m_pOwner;
    // Set before Start, on the thread that starts the run; then the
    // worker's until the run is over.
    UploadLogin m_login;
    // The waits before a file that failed for a reason that may pass goes
    // again; set before Start.
    CSendList::RetryWaits m_retryWaits = CSendList::DefaultRetryWaits();
    // How the last run went; the worker's until it has called the owner's
    // OnUploadFinished.
    UploadReport m_report;

private:
    void Send();
    void End(UploadReport::Outcome outcome, const std::string& status);
    std::unique_ptr<CFtpConnection> Connect(CInternetSession& session);
};

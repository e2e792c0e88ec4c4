#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <string>
#include <vector>

#include "framework/net/CurlHandles.h"
#include "framework/net/CurlTransfer.h"
#include "framework/net/FtpHostField.h"
#include "framework/net/FtpSockets.h"

// One logged-in FTP control connection. Curl keeps it between transfers in
// the connection cache of this object's multi handle; every store is an
// easy handle of its own on that multi handle, which finds the connection
// there and reuses it, so the server sees one login for all files.
class FtpControlConnection {
public:
    // How a store hands its bytes to curl and hears of its progress.
    struct StoreCallbacks {
        curl_read_callback read;
        curl_xferinfo_callback progress;
        void* data;
    };

    // Connects and logs in. Throws CInternetException; with the cancel
    // flag set, ERROR_INTERNET_OPERATION_CANCELLED.
    FtpControlConnection(const FtpServerAddress& server, std::string user, std::string password,
                         std::chrono::milliseconds timeout, const std::atomic<std::int32_t>* cancel);
    FtpControlConnection(const FtpControlConnection&) = delete;
    FtpControlConnection& operator=(const FtpControlConnection&) = delete;
    // Logs out and closes the connection; after a failure, without waiting
    // for the server to answer.
    ~FtpControlConnection();

    // A store under the URL path `path`; it starts when the transfer is
    // first driven.
    std::unique_ptr<CurlTransfer> NewStore(const std::string& path, const StoreCallbacks& callbacks);
    // Sends raw commands, one after the other whatever each one's answer,
    // each answer awaited for at most `replyTimeout`. Returns the reply
    // code of the last one; 0 when the connection failed on the way.
    long SendCommands(const std::vector<std::string>& commands, std::chrono::milliseconds replyTimeout);

    bool Cancelled() const { return m_cancel && *m_cancel; }
    std::chrono::milliseconds Timeout() const { return m_timeout; }
    FtpSockets& Sockets() { return m_sockets; }
    // The connection can no longer be trusted: nothing more waits on it.
    void MarkFailed() { m_failed = true; }
    bool Failed() const { return m_failed; }
    // Whether files go under a temporary name and are renamed when whole;
    // a server that refused a rename has them stored under their own names.
    bool RenamesFiles() const { return m_renamesFiles; }
    void StopRenaming() { m_renamesFiles = false; }

private:
    CurlEasyHandle NewHandle(const std::string& path);

    std::string m_serverUrl;
    std::string m_user;
    std::string m_password;
    std::chrono::milliseconds m_timeout;
    const std::atomic<std::int32_t>* m_cancel;
    bool m_failed = false;
    bool m_renamesFiles = true;
    // Before the multi handle: curl reports the closing of its sockets
    // here while the multi handle goes.
    FtpSockets m_sockets;
    CurlMultiHandle m_multi;
};

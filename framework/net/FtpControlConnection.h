#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/net/CertificateCheck.h"
#include "framework/net/CurlHandles.h"
#include "framework/net/CurlTransfer.h"
#include "framework/net/FtpSockets.h"
#include "framework/net/HostField.h"
#include "framework/net/RemoteSite.h"
#include "framework/net/ServerChoices.h"
#include "framework/net/ServerTrust.h"
#include "framework/net/TlsSessionReuse.h"

// One logged-in connection to a server, over FTP or FTPS. Curl keeps
// it between transfers in the connection cache of this object's multi
// handle; every store is an easy handle of its own on that multi handle,
// which finds the connection there and reuses it, so the server sees one
// login for all files.
class FtpControlConnection {
public:
    // How a store hands its bytes to curl and hears of its progress.
    struct StoreCallbacks {
        curl_read_callback read;
        curl_xferinfo_callback progress;
        void* data;
    };

    // What a command that changes files on the server came to.
    enum class CommandResult {
        done,
        refused, // the server said no; the connection holds
        failed,  // the connection went, or the run asked to stop
    };
    struct CommandAnswer {
        CommandResult result;
        long reply = 0;    // of a refusal: the first negative reply's code
        std::string words; // and its line
    };

    // Connects and logs in. Throws CInternetException; with the cancel
    // flag set, ERROR_INTERNET_OPERATION_CANCELLED; CServerTrustException
    // for a server that cannot be trusted, before anything of the login
    // is sent.
    // `listener`, when set, hears the conversation (CInternetSession).
    FtpControlConnection(const ServerAddress& server, std::string user, std::string password,
                         const ServerChoices& choices, std::chrono::milliseconds timeout,
                         const std::atomic<std::int32_t>* cancel,
                         std::function<void(const std::string&)> listener = {},
                         std::optional<std::chrono::milliseconds> loginTimeout = {});
    FtpControlConnection(const FtpControlConnection&) = delete;
    FtpControlConnection& operator=(const FtpControlConnection&) = delete;
    // Logs out and closes the connection; after a failure, without waiting
    // for the server to answer.
    ~FtpControlConnection();

    // A store of the file of this name in the login directory; it starts
    // when the transfer is first driven. Throws CInternetException with
    // ERROR_INTERNET_INVALID_URL for a name that cannot be carried.
    // With `mode`, the server is asked to give the file those permission
    // bits once it has it (SITE CHMOD).
    std::unique_ptr<CurlTransfer> NewStore(const std::string& name, const StoreCallbacks& callbacks,
                                           std::optional<std::uint32_t> mode);
    // The most bytes of a file that a store's read callback hands to curl
    // at once.
    std::size_t PieceSize() const;
    // Gives the file `from` the name `to`, replacing what has that name.
    CommandAnswer Rename(const std::string& from, const std::string& to);
    // Makes the folder; its parent must be there.
    CommandResult MakeFolder(const std::string& path);
    // After the last store, the size of its file as the server gave it
    // (SIZE); none when it could not tell.
    std::optional<std::uint64_t> StoredSize() const;
    // After the last store with a mode, the server's reply to SITE CHMOD:
    // its code, 0 for none, and its line.
    std::pair<long, std::string> ModeReply() const;
    // The files of the folder (MLSD, else LIST -a); none when the server
    // lists neither. Throws CInternetException as a store does.
    std::optional<std::vector<RemoteEntry>> List(const std::string& folder);
    // Removes the file; false when the server refused.
    bool RemoveFile(const std::string& path);
    // Removes the file, waiting at most `replyTimeout` for the server;
    // quietly, for tidying up.
    void Remove(const std::string& name, std::chrono::milliseconds replyTimeout);

    // What went wrong with the last transfer of this connection, which
    // failed, in words a user can act on (CInternetException's detail).
    std::string FailureDetail(const CurlTransfer& transfer) const;
    // The code of the server's reply that failed it, 0 for none.
    long FailureReply(const CurlTransfer& transfer) const;

    // The same login with passive data connections, made anew.
    std::shared_ptr<FtpControlConnection> PassiveTwin() const;
    // A store failed because its active data connection did not come about.
    void NoteActiveConnectionFailed() { m_activeFailed = true; }
    bool ActiveConnectionFailed() const { return m_activeFailed; }

    bool Passive() const { return m_passive; }
    bool Cancelled() const { return m_cancel && *m_cancel; }
    std::chrono::milliseconds Timeout() const { return m_timeout; }
    // How long the server may take to make an active data connection.
    std::chrono::milliseconds ActiveConnectTimeout() const;
    // The transfer's command has waited ActiveConnectTimeout() with no
    // reply for a server that was to connect back first: held by a
    // firewall that drops its connection, it says nothing for as long as
    // it tries. Curl's own timeouts cover the waits after a reply.
    bool ServerCannotConnectBack(const CurlTransfer& transfer);
    FtpSockets& Sockets() { return m_sockets; }
    // The connection can no longer be trusted: nothing more waits on it.
    void MarkFailed() { m_failed = true; }
    bool Failed() const { return m_failed; }

private:
    CurlEasyHandle NewHandle(const std::string& path);
    CommandAnswer SendCommands(const std::vector<std::string>& commands, std::chrono::milliseconds replyTimeout);
    // The final reply lines of the store's commands afterwards, in order.
    std::vector<std::string> AfterwardsReplies() const;
    enum class Listed { done, refused, failed };
    Listed ListWith(const char* command, const std::string& folder, std::string& listing);
    // A refusal that curl left unread on the control connection: its line.
    std::string UnreadRefusal() const;
    [[noreturn]] void FailLogin(const CurlTransfer& login);
    static CURLcode OnSslContext(CURL*, void* sslContext, void* self);
    static int OnCurlDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self);
    static std::size_t OnReplyLine(char* data, std::size_t size, std::size_t count, void* self);
    std::string WithoutPassword(std::string text) const;

    ServerAddress m_server;
    ServerChoices m_choices;
    Protocol m_protocol;
    std::string m_host;
    std::uint16_t m_port;
    std::string m_serverUrl;
    std::string m_user;
    std::string m_password;
    bool m_passive;
    std::chrono::milliseconds m_timeout;
    const std::atomic<std::int32_t>* m_cancel;
    std::function<void(const std::string&)> m_listener;
    bool m_failed = false;
    bool m_activeFailed = false;
    std::vector<std::string> m_replyLines; // the server's, of the transfer under way
    CurlSlist m_storeAfterwards;           // what the store's request asks after it
    std::size_t m_afterwardsCount = 0;
    std::optional<CertificateCheck> m_certificateCheck;
    // Before the multi handle: curl reports the closing of its sockets
    // here while the multi handle goes.
    FtpSockets m_sockets;
    // After the sockets, which it reads; before the multi handle, whose
    // handles share its sessions.
    std::optional<TlsSessionReuse> m_sessionReuse;
    CurlMultiHandle m_multi;
};

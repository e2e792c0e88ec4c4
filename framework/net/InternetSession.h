#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/net/ServerChoices.h"

class CFtpConnection;

// Starts the network layer; true when it runs. Called once, from the main
// thread, before any other thread exists.
bool InitInternet();
// The same, under the name the window's start-up knows it by.
inline bool AfxSocketInit()
{
    return InitInternet();
}

// The settings under which FTP connections are made. One thread uses a
// session and everything opened under it.
class CInternetSession {
public:
    CInternetSession() = default;
    ~CInternetSession();
    CInternetSession(const CInternetSession&) = delete;
    CInternetSession& operator=(const CInternetSession&) = delete;

    // How long a connect, each reply of the server, the server's opening
    // of a data connection, or a transfer whose bytes the server stops
    // acknowledging may take before it fails with ERROR_INTERNET_TIMEOUT;
    // 30 seconds unless set. A transfer that keeps moving, however slowly,
    // never times out. Applies to connections made afterwards. Replies are
    // timed in whole seconds, rounded up.
    void SetTimeouts(std::chrono::milliseconds timeout);

    // Connects to the server that the Host field names (ParseHostField:
    // "host", "host:port", "[IPv6]:port", any of them after "ftp://",
    // "ftps://", "ftpes://" or "sftp://") and logs in, under the choices
    // that earlier runs made for it. On return the login has succeeded and
    // the login directory is the current directory, which stays so. Throws
    // CInternetException; CServerTrustException (ServerTrust.h) when the
    // server could not be trusted, before anything of the login was sent.
    //
    // SFTP logs in as OpenSSH's sftp does: with the keys of the user's
    // ssh-agent, then with the key files that ~/.ssh/config names for the
    // host and the default ones, then with the password, which may be
    // empty. ~/.ssh/config's HostName, User (when `user` is empty), Port
    // (unless the field names one) and IdentityFile hold for the host.
    //
    // `loginTimeout`, where set, is how long the connect and each reply of
    // the login may take, in place of the timeout.
    std::unique_ptr<CFtpConnection> GetFtpConnection(const std::string& host, const std::string& user,
                                                     const std::string& password, const ServerChoices& choices = {},
                                                     std::optional<std::chrono::milliseconds> loginTimeout = {});

    // While the flag is set, every operation of the connections made
    // afterwards ends within a fraction of a second with
    // ERROR_INTERNET_OPERATION_CANCELLED, whatever the server does. The
    // flag must outlive them.
    void SetCancelFlag(const std::atomic<std::int32_t>& cancel) { m_cancel = &cancel; }

    // Answers, for the SFTP connections made afterwards, the passphrase of
    // a key file that the server would take, and once more, `again`,
    // after a wrong one; none when there is no answer. Asked on the thread
    // of the connection.
    void SetPassphraseSource(std::function<std::optional<std::string>(const std::string& keyFile, bool again)> source)
    {
        m_passphrase = std::move(source);
    }

    // Hears the conversation with the server of the connections made
    // afterwards, a line at a time: "> " what went out, "< " what came in,
    // "* " what the network library says of it. The password never appears: it is shown
    // as "****".
    void SetConversationListener(std::function<void(const std::string& line)> listener)
    {
        m_listener = std::move(listener);
    }

private:
    std::chrono::milliseconds m_timeout{std::chrono::seconds(30)};
    const std::atomic<std::int32_t>* m_cancel = nullptr;
    std::function<void(const std::string&)> m_listener;
    std::function<std::optional<std::string>(const std::string&, bool)> m_passphrase;
};

/*
 * Starts the network libraries once and turns a Host field and a login into a connection.
 * GetFtpConnection refuses control bytes in the login and parses the field. It then builds an
 * SftpSession for sftp, or an FtpControlConnection otherwise, passing each the session's timeout,
 * cancel flag and listener, and wraps it in a CFtpConnection.
 */
#include "framework/net/InternetSession.h"

#include <algorithm>
#include <curl/curl.h>
#include <libssh/libssh.h>

#include "framework/net/FtpConnection.h"
#include "framework/net/FtpControlConnection.h"
#include "framework/net/FtpRemote.h"
#include "framework/net/HostField.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/SftpRemote.h"
#include "framework/net/SftpSession.h"

bool InitInternet()
{
    // The static local runs the start-up once and keeps its answer for every later call; ssh_init
    // is not tried when curl_global_init fails.
    static const bool started = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK && ssh_init() == SSH_OK;
    return started;
}

CInternetSession::~CInternetSession() = default;

void CInternetSession::SetTimeouts(std::chrono::milliseconds timeout)
{
    m_timeout = timeout;
}

namespace {

// A control byte in the login would go to the server as the end of one
// command and the start of another.
bool CarriesControlBytes(const std::string& text)
{
    return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

} // namespace

std::unique_ptr<CFtpConnection> CInternetSession::GetFtpConnection(const std::string& host, const std::string& user,
                                                                   const std::string& password,
                                                                   const ServerChoices& choices,
                                                                   std::optional<std::chrono::milliseconds> loginTimeout)
{
    // Checked before anything is parsed or connected, so a login such as "a\r\nDELE x" is refused
    // before any connection exists.
    if (CarriesControlBytes(user) || CarriesControlBytes(password))
        throw CInternetException(ERROR_INTERNET_INVALID_URL, "the login name or password holds a control character");
    const ServerAddress server = ParseHostField(host);
    // The SFTP session gets the raw field rather than the parsed address, but the parse above
    // still refuses a malformed field first.
    if (server.protocol == Protocol::sftp) {
        auto session = std::make_shared<SftpSession>(
            SftpLogin{host, user, password, m_timeout, m_cancel, m_listener, m_passphrase, loginTimeout});
        return std::make_unique<CFtpConnection>(std::make_unique<SftpRemote>(std::move(session)));
    }
    auto control = std::make_shared<FtpControlConnection>(server, user, password, choices, m_timeout, m_cancel,
                                                          m_listener, loginTimeout);
    return std::make_unique<CFtpConnection>(std::make_unique<FtpRemote>(std::move(control)));
}

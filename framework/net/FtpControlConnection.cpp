#include "framework/net/FtpControlConnection.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <new>

#include "framework/net/CurlErrorCodes.h"
#include "framework/net/FtpListing.h"
#include "framework/net/FtpRemoteName.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

using namespace std::chrono_literals;

// What curl takes of a file at a time.
constexpr std::size_t kPieceSize = 64 * 1024;

long WholeSeconds(std::chrono::milliseconds timeout)
{
    return std::max(1L, static_cast<long>((timeout.count() + 999) / 1000));
}

// Commands that curl sends on a request, each marked with a star so that a
// refusal does not fail the request.
CurlSlist MarkedCommands(const std::vector<std::string>& commands)
{
    CurlSlist list;
    for (const std::string& command : commands) {
        curl_slist* longer = curl_slist_append(list.get(), ("*" + command).c_str());
        if (!longer)
            throw std::bad_alloc();
        list.release();
        list.reset(longer);
    }
    return list;
}


// Curl's scheme for the server: "ftps" is its name for implicit TLS.
const char* CurlScheme(const ServerAddress& server)
{
    return server.ImplicitTls() ? "ftps" : "ftp";
}

std::string ServerUrl(const ServerAddress& server)
{
    return CurlScheme(server) + std::string("://") + server.host + ":" + std::to_string(server.port);
}

} // namespace

FtpControlConnection::FtpControlConnection(const ServerAddress& server, std::string user, std::string password,
                                           const ServerChoices& choices, std::chrono::milliseconds timeout,
                                           const std::atomic<std::int32_t>* cancel,
                                           std::function<void(const std::string&)> listener,
                                           std::optional<std::chrono::milliseconds> loginTimeout)
    : m_server(server),
      m_choices(choices),
      m_protocol(server.protocol),
      m_host(server.host),
      m_port(server.port),
      m_serverUrl(ServerUrl(server)),
      m_user(std::move(user)),
      m_password(std::move(password)),
      // Curl (before 8.0) sends an active data connection of FTPS in clear.
      m_passive(choices.passive || server.protocol == Protocol::ftps),
      m_timeout(timeout),
      m_cancel(cancel),
      m_listener(std::move(listener)),
      m_multi(curl_multi_init())
{
    if (!m_multi)
        throw std::bad_alloc();
    if (m_protocol == Protocol::ftps) {
        m_certificateCheck.emplace(m_host, choices.trustedCertificate);
        m_sessionReuse.emplace(m_sockets);
    }
    // A request without a body on the login directory connects and logs in
    // and transfers nothing; the connection then stays in the cache.
    CurlEasyHandle easy = NewHandle("/");
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    if (loginTimeout) {
        const std::chrono::milliseconds limit = std::min(m_timeout, *loginTimeout);
        curl_easy_setopt(easy.get(), CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limit.count()));
        curl_easy_setopt(easy.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, WholeSeconds(limit));
    }
    CurlTransfer login(m_multi.get(), std::move(easy));
    const bool finished = login.Drive([this] { return Cancelled(); });
    if (finished && login.Result() == CURLE_OK) {
        m_sockets.TakeControlSocketOf(login.Easy());
        return;
    }
    m_failed = true;
    if (!finished)
        throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED);
    FailLogin(login);
}

std::shared_ptr<FtpControlConnection> FtpControlConnection::PassiveTwin() const
{
    ServerChoices choices = m_choices;
    choices.passive = true;
    return std::make_shared<FtpControlConnection>(m_server, m_user, m_password, choices, m_timeout, m_cancel,
                                                  m_listener);
}

void FtpControlConnection::FailLogin(const CurlTransfer& login)
{
    if (m_certificateCheck && m_certificateCheck->Refusal())
        throw CServerTrustException(*m_certificateCheck->Refusal());
    throw CInternetException(LoginErrorCode(login.Result(), login.Reply()), FailureDetail(login));
}

FtpControlConnection::~FtpControlConnection()
{
    if (m_failed)
        m_sockets.ShutDownControlConnection();
}

std::unique_ptr<CurlTransfer> FtpControlConnection::NewStore(const std::string& name,
                                                             const StoreCallbacks& callbacks,
                                                             std::optional<std::uint32_t> mode)
{
    // An FTP URL's path is relative to the login directory.
    CurlEasyHandle easy = NewHandle(FtpPathForName(name));
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, callbacks.read);
    curl_easy_setopt(e, CURLOPT_READDATA, callbacks.data);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, callbacks.progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, callbacks.data);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, static_cast<long>(PieceSize()));
    // The mode and the server's size of the file, asked on the store's
    // own request once it has answered the store: no request more a file.
    std::vector<std::string> afterwards;
    if (mode) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(*mode & 07777));
        afterwards.push_back("SITE CHMOD " + std::string(octal) + " " + name);
    }
    afterwards.push_back("SIZE " + name);
    m_storeAfterwards = MarkedCommands(afterwards);
    m_afterwardsCount = afterwards.size();
    curl_easy_setopt(e, CURLOPT_POSTQUOTE, m_storeAfterwards.get());
    return std::make_unique<CurlTransfer>(m_multi.get(), std::move(easy));
}

// An active data connection that the server has not made by then never
// comes: a router or firewall in between stops it.
std::chrono::milliseconds FtpControlConnection::ActiveConnectTimeout() const
{
    return std::min<std::chrono::milliseconds>(m_timeout, 10s);
}

bool FtpControlConnection::ServerCannotConnectBack(const CurlTransfer& transfer)
{
    return m_sockets.ServerConnectionOverdueFor() >= ActiveConnectTimeout() && transfer.Reply() / 100 != 1;
}

std::size_t FtpControlConnection::PieceSize() const
{
    return kPieceSize;
}

FtpControlConnection::CommandAnswer FtpControlConnection::Rename(const std::string& from, const std::string& to)
{
    return SendCommands({"RNFR " + from, "RNTO " + to}, m_timeout);
}

// A server refuses to make a folder that is there already as it refuses
// one it cannot make; only a store into it tells the two apart.
FtpControlConnection::CommandResult FtpControlConnection::MakeFolder(const std::string& path)
{
    return SendCommands({"MKD " + path}, m_timeout).result;
}

// A reply ends with the line whose code is followed by a space.
std::vector<std::string> FtpControlConnection::AfterwardsReplies() const
{
    std::vector<std::string> finals;
    for (const std::string& line : m_replyLines)
        if (line.size() > 3 && line[3] == ' ' && std::isdigit(static_cast<unsigned char>(line[0])))
            finals.push_back(line);
    if (finals.size() < m_afterwardsCount)
        return {};
    return std::vector<std::string>(finals.end() - static_cast<std::ptrdiff_t>(m_afterwardsCount), finals.end());
}

std::optional<std::uint64_t> FtpControlConnection::StoredSize() const
{
    const std::vector<std::string> replies = AfterwardsReplies();
    if (replies.empty() || replies.back().rfind("213 ", 0) != 0)
        return std::nullopt;
    const std::string& line = replies.back();
    char* end = nullptr;
    const unsigned long long size = std::strtoull(line.c_str() + 4, &end, 10);
    if (end == line.c_str() + 4)
        return std::nullopt;
    return size;
}

std::pair<long, std::string> FtpControlConnection::ModeReply() const
{
    const std::vector<std::string> replies = AfterwardsReplies();
    if (m_afterwardsCount < 2 || replies.empty())
        return {0, {}};
    return {std::stol(replies.front().substr(0, 3)), replies.front()};
}

bool FtpControlConnection::RemoveFile(const std::string& path)
{
    const CommandAnswer answer = SendCommands({"DELE " + path}, m_timeout);
    if (answer.result == CommandResult::failed && Cancelled())
        throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, "cancelled");
    if (answer.result == CommandResult::failed)
        throw CInternetException(ERROR_FTP_DROPPED, "the connection went while a file was removed");
    return answer.result == CommandResult::done;
}

std::optional<std::vector<RemoteEntry>> FtpControlConnection::List(const std::string& folder)
{
    std::string listing;
    switch (ListWith("MLSD", folder, listing)) {
    case Listed::done:
        return ParseMlsd(listing);
    case Listed::failed:
        break;
    case Listed::refused:
        // Dot files too, where LIST alone would leave them out.
        listing.clear();
        switch (ListWith("LIST -a", folder, listing)) {
        case Listed::done:
            return ParseUnixList(listing, static_cast<std::int64_t>(std::time(nullptr)));
        case Listed::refused:
            return std::nullopt;
        case Listed::failed:
            break;
        }
    }
    if (Cancelled())
        throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, "cancelled");
    throw CInternetException(ERROR_FTP_DROPPED, "the connection went while a folder was listed");
}

namespace {

std::size_t Collect(char* data, std::size_t size, std::size_t count, void* listing)
{
    static_cast<std::string*>(listing)->append(data, size * count);
    return size * count;
}

} // namespace

// A listing goes over a data connection as a store does, and fails as a
// store does when an active one cannot come about: the connection notes it.
FtpControlConnection::Listed FtpControlConnection::ListWith(const char* command, const std::string& folder,
                                                           std::string& listing)
{
    if (m_failed || Cancelled())
        return Listed::failed;
    CurlEasyHandle easy = NewHandle(folder.empty() ? "/" : FtpPathForName(folder) + "/");
    curl_easy_setopt(easy.get(), CURLOPT_CUSTOMREQUEST, command);
    // The mode is not among the facts a server must send unasked
    // (pyftpdlib sends it only so); a server without OPTS sends its own.
    const CurlSlist facts = MarkedCommands({"OPTS MLST type;size;modify;UNIX.mode;"});
    if (std::string(command) == "MLSD")
        curl_easy_setopt(easy.get(), CURLOPT_QUOTE, facts.get());
    curl_easy_setopt(easy.get(), CURLOPT_WRITEFUNCTION, &Collect);
    curl_easy_setopt(easy.get(), CURLOPT_WRITEDATA, &listing);
    CurlTransfer transfer(m_multi.get(), std::move(easy));
    bool overdue = false;
    const bool finished = transfer.Drive([&] {
        overdue = ServerCannotConnectBack(transfer);
        return Cancelled() || overdue;
    });
    if (finished && transfer.Result() == CURLE_OK)
        return Listed::done;
    if (!m_passive && (overdue || (finished && ::ActiveConnectionFailed(transfer.Result(), transfer.Reply()))))
        m_activeFailed = true;
    // Curl keeps the connection after a refused listing.
    if (finished && !m_activeFailed && transfer.Result() == CURLE_FTP_COULDNT_RETR_FILE)
        return Listed::refused;
    m_failed = true;
    return Listed::failed;
}

void FtpControlConnection::Remove(const std::string& name, std::chrono::milliseconds replyTimeout)
{
    SendCommands({"DELE " + name}, replyTimeout);
}

// A command marked with a star may be refused without failing the request
// (curl drops the connection of a failed request); curl then goes on with
// the next, which the first refusal may doom ("503 RNFR first"): the first
// negative reply tells.
FtpControlConnection::CommandAnswer FtpControlConnection::SendCommands(const std::vector<std::string>& commands,
                                                                        std::chrono::milliseconds replyTimeout)
{
    if (m_failed || Cancelled())
        return {CommandResult::failed, 0, {}};
    const CurlSlist list = MarkedCommands(commands);
    CurlEasyHandle easy = NewHandle("/");
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_QUOTE, list.get());
    curl_easy_setopt(easy.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, WholeSeconds(replyTimeout));
    CurlTransfer transfer(m_multi.get(), std::move(easy));
    if (!transfer.Drive([this] { return Cancelled(); }) || transfer.Result() != CURLE_OK) {
        m_failed = true;
        return {CommandResult::failed, 0, {}};
    }
    for (const std::string& line : m_replyLines)
        if (line.size() > 3 && (line[0] == '4' || line[0] == '5') && line[3] == ' ')
            return {CommandResult::refused, std::stol(line.substr(0, 3)), line};
    const long reply = transfer.Reply();
    if (reply >= 200 && reply < 300)
        return {CommandResult::done, 0, {}};
    return {CommandResult::refused, reply, std::to_string(reply)};
}

CurlEasyHandle FtpControlConnection::NewHandle(const std::string& path)
{
    CurlEasyHandle easy(curl_easy_init());
    if (!easy)
        throw std::bad_alloc();
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, (m_serverUrl + path).c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, CurlScheme(m_server));
    // Credentials never pass through the URL, where they would need escaping.
    curl_easy_setopt(e, CURLOPT_USERNAME, m_user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, m_password.c_str());
    // Files must land in the login directory of a real session; an HTTP
    // proxy named in the environment (ftp_proxy, all_proxy) would turn the
    // stores into HTTP requests of the proxy's making.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    // Curl retires a connection idle for two minutes by default; the run
    // keeps its one connection however long it pauses between files.
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, LONG_MAX);
    m_sockets.Watch(e, m_port, !m_passive);
    m_replyLines.clear();
    // Curl hands every reply line of the server to the header function.
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &FtpControlConnection::OnReplyLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
    if (m_listener) {
        curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
        curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, &FtpControlConnection::OnCurlDebug);
        curl_easy_setopt(e, CURLOPT_DEBUGDATA, this);
    }

    // No step may wait for ever on a stalled server. A transfer that stands
    // still is the store's own to find (CInternetFile): only it knows how
    // far the server has taken the data, which curl cannot see.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, WholeSeconds(m_timeout));

    // Active unless the server showed it cannot be; a passive reply that
    // names another address than the server's own is not followed.
    curl_easy_setopt(e, CURLOPT_FTPPORT, m_passive ? nullptr : "-");
    curl_easy_setopt(e, CURLOPT_FTP_USE_EPSV, 1L);
    curl_easy_setopt(e, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(ActiveConnectTimeout().count()));
    // The path is the bare name: STOR it as it is, with no CWD.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    if (m_certificateCheck) {
        // TLS before the login name (asked for unless the port speaks it
        // at once), and for every file.
        curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        curl_easy_setopt(e, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
        m_certificateCheck->Apply(e);
        m_sessionReuse->Apply(e);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &FtpControlConnection::OnSslContext);
        curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, this);
    }
    return easy;
}

// Called for each new TLS connection, the control connection's and each
// data connection's, once curl has set its context up.
CURLcode FtpControlConnection::OnSslContext(CURL*, void* sslContext, void* self)
{
    auto& connection = *static_cast<FtpControlConnection*>(self);
    connection.m_sessionReuse->ConfigureContext(sslContext);
    return connection.m_certificateCheck->ConfigureContext(sslContext);
}

// The commands and replies, and curl's own words; never the file's bytes.
// A password is masked wherever it would show.
int FtpControlConnection::OnCurlDebug(CURL*, curl_infotype type, char* data, std::size_t size, void* self)
{
    auto& connection = *static_cast<FtpControlConnection*>(self);
    const char* prefix = type == CURLINFO_HEADER_OUT  ? "> "
                         : type == CURLINFO_HEADER_IN ? "< "
                         : type == CURLINFO_TEXT      ? "* "
                                                      : nullptr;
    if (!prefix)
        return 0;
    std::string text(data, size);
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.rfind("PASS ", 0) == 0)
            line = "PASS ****";
        connection.m_listener(prefix + connection.WithoutPassword(line));
        start = end + 1;
    }
    return 0;
}

std::string FtpControlConnection::WithoutPassword(std::string text) const
{
    if (!m_password.empty())
        for (auto at = text.find(m_password); at != std::string::npos; at = text.find(m_password, at + 4))
            text.replace(at, m_password.size(), "****");
    return text;
}

std::size_t FtpControlConnection::OnReplyLine(char* data, std::size_t size, std::size_t count, void* self)
{
    std::string line(data, size * count);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    static_cast<FtpControlConnection*>(self)->m_replyLines.push_back(std::move(line));
    return size * count;
}

// A refusal that curl did not read is still on the control connection;
// over TLS its bytes say nothing.
std::string FtpControlConnection::UnreadRefusal() const
{
    const std::string unread = m_protocol == Protocol::ftp ? m_sockets.UnreadAnswer() : std::string();
    const bool refusal = unread.size() > 4 && unread[0] >= '4' && unread[0] <= '5' && unread[3] == ' ';
    return refusal ? unread : std::string();
}

long FtpControlConnection::FailureReply(const CurlTransfer& transfer) const
{
    const std::string unread = UnreadRefusal();
    return unread.empty() ? transfer.Reply() : std::stol(unread.substr(0, 3));
}

std::string FtpControlConnection::FailureDetail(const CurlTransfer& transfer) const
{
    long osError = 0;
    curl_easy_getinfo(transfer.Easy(), CURLINFO_OS_ERRNO, &osError);
    const std::string unread = UnreadRefusal();
    const std::string lastReply = m_replyLines.empty() ? std::string() : m_replyLines.back();
    const FailureFacts facts{transfer.Result(),
                             FailureReply(transfer),
                             unread.empty() ? lastReply : unread,
                             osError,
                             transfer.Detail(),
                             m_timeout};
    return WithoutPassword(::FailureDetail(facts));
}

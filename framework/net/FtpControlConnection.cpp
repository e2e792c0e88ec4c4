#include "framework/net/FtpControlConnection.h"

#include <algorithm>
#include <climits>
#include <new>

#include "framework/net/CurlErrorCodes.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

// Curl asks the read callback for at most this many bytes at a time; as
// large as the pieces that CInternetFile gathers, one call takes a piece.
constexpr long kUploadBufferSize = 64 * 1024;

long WholeSeconds(std::chrono::milliseconds timeout)
{
    return std::max(1L, static_cast<long>((timeout.count() + 999) / 1000));
}

struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Slist = std::unique_ptr<curl_slist, SlistFree>;

} // namespace

FtpControlConnection::FtpControlConnection(const FtpServerAddress& server, std::string user,
                                           std::string password, std::chrono::milliseconds timeout,
                                           const std::atomic<std::int32_t>* cancel)
    : m_serverUrl("ftp://" + server.host + ":" + std::to_string(server.port)),
      m_user(std::move(user)),
      m_password(std::move(password)),
      m_timeout(timeout),
      m_cancel(cancel),
      m_multi(curl_multi_init())
{
    if (!m_multi)
        throw std::bad_alloc();
    // A request without a body on the login directory connects and logs in
    // and transfers nothing; the connection then stays in the cache.
    CurlEasyHandle easy = NewHandle("/");
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    CurlTransfer login(m_multi.get(), std::move(easy));
    const bool finished = login.Drive([this] { return Cancelled(); });
    if (finished && login.Result() == CURLE_OK) {
        m_sockets.TakeControlSocketOf(login.Easy());
        return;
    }
    m_failed = true;
    if (!finished)
        throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED);
    throw CInternetException(LoginErrorCode(login.Result(), login.Reply()), login.Detail());
}

FtpControlConnection::~FtpControlConnection()
{
    if (m_failed)
        m_sockets.ShutDownControlConnection();
}

std::unique_ptr<CurlTransfer> FtpControlConnection::NewStore(const std::string& path,
                                                             const StoreCallbacks& callbacks)
{
    CurlEasyHandle easy = NewHandle(path);
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, callbacks.read);
    curl_easy_setopt(e, CURLOPT_READDATA, callbacks.data);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, callbacks.progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, callbacks.data);
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_UPLOAD_BUFFERSIZE, kUploadBufferSize);
    return std::make_unique<CurlTransfer>(m_multi.get(), std::move(easy));
}

long FtpControlConnection::SendCommands(const std::vector<std::string>& commands,
                                        std::chrono::milliseconds replyTimeout)
{
    if (m_failed || Cancelled())
        return 0;
    // A refused command fails the request, and curl then drops the
    // connection; marked with a star, a refusal is only a reply code.
    Slist list;
    for (const std::string& command : commands) {
        curl_slist* longer = curl_slist_append(list.get(), ("*" + command).c_str());
        if (!longer)
            throw std::bad_alloc();
        list.release();
        list.reset(longer);
    }
    CurlEasyHandle easy = NewHandle("/");
    curl_easy_setopt(easy.get(), CURLOPT_NOBODY, 1L);
    curl_easy_setopt(easy.get(), CURLOPT_QUOTE, list.get());
    curl_easy_setopt(easy.get(), CURLOPT_SERVER_RESPONSE_TIMEOUT, WholeSeconds(replyTimeout));
    CurlTransfer transfer(m_multi.get(), std::move(easy));
    if (!transfer.Drive([this] { return Cancelled(); }) || transfer.Result() != CURLE_OK) {
        m_failed = true;
        return 0;
    }
    return transfer.Reply();
}

CurlEasyHandle FtpControlConnection::NewHandle(const std::string& path)
{
    CurlEasyHandle easy(curl_easy_init());
    if (!easy)
        throw std::bad_alloc();
    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_URL, (m_serverUrl + path).c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "ftp");
    // Credentials never pass through the URL, where they would need escaping.
    curl_easy_setopt(e, CURLOPT_USERNAME, m_user.c_str());
    curl_easy_setopt(e, CURLOPT_PASSWORD, m_password.c_str());
    // Files must land in the login directory of a real FTP session; an HTTP
    // proxy named in the environment (ftp_proxy, all_proxy) would turn the
    // stores into HTTP requests of the proxy's making.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_FTPPORT, "-");
    // The path is the bare name: STOR it as it is, with no CWD.
    curl_easy_setopt(e, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_NOCWD));
    // Curl retires a connection idle for two minutes by default; the run
    // keeps its one connection however long it pauses between files.
    curl_easy_setopt(e, CURLOPT_MAXAGE_CONN, LONG_MAX);
    m_sockets.Watch(e);

    // No step may wait for ever on a stalled server. A transfer that stands
    // still is the store's own to find (CInternetFile): only it knows how
    // far the server has taken the data, which curl cannot see.
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(m_timeout.count()));
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, WholeSeconds(m_timeout));
    curl_easy_setopt(e, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(m_timeout.count()));
    return easy;
}

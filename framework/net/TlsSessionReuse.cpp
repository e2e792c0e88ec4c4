#include "framework/net/TlsSessionReuse.h"

#include <new>
#include <openssl/ssl.h>

#include "framework/net/FtpSockets.h"

TlsSessionReuse::TlsSessionReuse(const FtpSockets& sockets) : m_sockets(sockets), m_share(curl_share_init())
{
    if (!m_share || curl_share_setopt(m_share.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) != CURLSHE_OK)
        throw std::bad_alloc();
}

void TlsSessionReuse::Apply(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_SHARE, m_share.get());
}

// A client that keeps sessions marks a TLS 1.3 session spent once it has
// resumed it, and a data connection's own sessions would not do for the
// next one anyway: the server hands them out after the handshake, where
// an upload never reads.
void TlsSessionReuse::ConfigureContext(void* sslContext) const
{
    if (m_sockets.LoggedIn())
        SSL_CTX_set_session_cache_mode(static_cast<SSL_CTX*>(sslContext), SSL_SESS_CACHE_OFF);
}

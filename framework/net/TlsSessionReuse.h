#pragma once

#include <curl/curl.h>

#include "framework/net/CurlHandles.h"

class FtpSockets;

// Makes every data connection of one FTPS connection resume the TLS
// session of its control connection. vsftpd and ProFTPD refuse, by
// default, a data connection that starts a session of its own: it could
// be anybody's.
//
// Curl keeps a handle's sessions to itself, and every store is a handle
// of its own, so the connection's handles share them. And OpenSSL lets a
// client resume a TLS 1.3 session only once when it keeps sessions, as
// curl has it do on every connection: a data connection keeps none, so
// that the control connection's session serves them all.
class TlsSessionReuse {
public:
    // `sockets` tells whether the login is through, after which every new
    // TLS connection is a data connection; it must outlive this object.
    explicit TlsSessionReuse(const FtpSockets& sockets);
    TlsSessionReuse(const TlsSessionReuse&) = delete;
    TlsSessionReuse& operator=(const TlsSessionReuse&) = delete;

    // Shares the sessions with a handle of this connection. The handle's
    // TLS context function must hand each new context to ConfigureContext.
    void Apply(CURL* easy);
    // Called with the context of each new connection, once curl has set
    // it up.
    void ConfigureContext(void* sslContext) const;

private:
    const FtpSockets& m_sockets;
    CurlShareHandle m_share;
};

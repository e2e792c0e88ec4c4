#pragma once

#include <curl/curl.h>
#include <optional>
#include <string>

#include "framework/net/ServerTrust.h"

// Checks the certificate of every TLS connection that curl makes for one
// FTPS server, the control connection's and each data connection's: it
// must be valid, lead to an authority in the system's certificate store
// (or the one that SSL_CERT_FILE and SSL_CERT_DIR name, as for every
// OpenSSL program) and be made for the host; or it must be exactly the
// certificate that the user chose to trust for this server, whatever its
// faults. A refusal ends the handshake, before curl sends anything of the
// login, and is kept with the certificate's fingerprint.
class CertificateCheck {
public:
    // `host` as the Host field names it ("example.net", "[::1]");
    // `trusted` is the SHA-256 fingerprint of the certificate the user
    // trusts for it, or empty.
    CertificateCheck(std::string host, std::string trusted);
    CertificateCheck(const CertificateCheck&) = delete;
    CertificateCheck& operator=(const CertificateCheck&) = delete;

    // Sets the checks on a handle; the object must outlive its transfers.
    // The handle's TLS context function must hand each new context to
    // ConfigureContext.
    void Apply(CURL* easy);
    // Sets the checks on the context of a new connection, after curl has
    // set its own verification up.
    CURLcode ConfigureContext(void* sslContext);

    // Why the last refused handshake was refused; none when none was.
    const std::optional<TrustProblem>& Refusal() const { return m_refusal; }

private:
    static int OnVerify(int preverified, struct x509_store_ctx_st* store);
    bool Verify(bool preverified, struct x509_store_ctx_st* store);

    std::string m_host; // without brackets
    std::string m_trusted;
    std::optional<TrustProblem> m_refusal;
};

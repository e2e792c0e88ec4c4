#include "framework/net/CertificateCheck.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "framework/files/TextConversion.h"

namespace {

// Where the SSL context keeps its CertificateCheck, for the verify callback.
int ContextIndex()
{
    static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

bool IsIpAddress(const std::string& host)
{
    unsigned char address[sizeof(in6_addr)];
    return ::inet_pton(AF_INET, host.c_str(), address) == 1 || ::inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string Fingerprint(X509* certificate)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (!certificate || X509_digest(certificate, EVP_sha256(), digest, &size) != 1)
        return {};
    return HexText(std::string_view(reinterpret_cast<const char*>(digest), size), HexCase::upper, ":");
}

std::string Reason(int error, int depth)
{
    switch (error) {
    case X509_V_ERR_CERT_HAS_EXPIRED:
        return depth == 0 ? "the certificate has expired" : "a certificate of its issuers has expired";
    case X509_V_ERR_CERT_NOT_YET_VALID:
        return depth == 0 ? "the certificate is not valid yet" : "a certificate of its issuers is not valid yet";
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
        return "the certificate is self-signed";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
        return "the certificate was issued by an authority that this computer does not trust";
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return "the certificate was made for another host";
    case X509_V_ERR_CERT_REVOKED:
        return "the certificate has been revoked";
    default:
        return std::string("the certificate is not valid: ") + X509_verify_cert_error_string(error);
    }
}

// Where the test or the user points OpenSSL programs at other authorities.
void ApplyCertificateStore(CURL* easy)
{
    if (const char* file = std::getenv("SSL_CERT_FILE"); file && *file)
        curl_easy_setopt(easy, CURLOPT_CAINFO, file);
    if (const char* folder = std::getenv("SSL_CERT_DIR"); folder && *folder)
        curl_easy_setopt(easy, CURLOPT_CAPATH, folder);
}

} // namespace

CertificateCheck::CertificateCheck(std::string host, std::string trusted) : m_trusted(std::move(trusted))
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    m_host = std::move(host);
}

// Curl's own check of the host name knows nothing of a trusted
// certificate; OpenSSL's, set on each context, reports a mismatch to
// OnVerify like any other fault.
void CertificateCheck::Apply(CURL* easy)
{
    ApplyCertificateStore(easy);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
}

CURLcode CertificateCheck::ConfigureContext(void* sslContext)
{
    auto* context = static_cast<SSL_CTX*>(sslContext);
    SSL_CTX_set_ex_data(context, ContextIndex(), this);
    X509_VERIFY_PARAM* parameters = SSL_CTX_get0_param(context);
    const int named = IsIpAddress(m_host) ? X509_VERIFY_PARAM_set1_ip_asc(parameters, m_host.c_str())
                                          : X509_VERIFY_PARAM_set1_host(parameters, m_host.c_str(), 0);
    if (named != 1)
        return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set_verify(context, SSL_VERIFY_PEER, &CertificateCheck::OnVerify);
    return CURLE_OK;
}

int CertificateCheck::OnVerify(int preverified, X509_STORE_CTX* store)
{
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* check = ssl ? static_cast<CertificateCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), ContextIndex()))
                      : nullptr;
    return check && check->Verify(preverified != 0, store) ? 1 : 0;
}

// OpenSSL asks once per certificate of the chain and once more for every
// fault it finds. The server's own certificate decides: when it is the
// trusted one, every fault is forgiven, and the result that curl reads
// after the handshake says so too.
bool CertificateCheck::Verify(bool preverified, X509_STORE_CTX* store)
{
    if (preverified)
        return true;
    X509* serverCertificate = X509_STORE_CTX_get0_cert(store);
    const std::string fingerprint = Fingerprint(serverCertificate);
    if (!m_trusted.empty() && fingerprint == m_trusted) {
        X509_STORE_CTX_set_error(store, X509_V_OK);
        return true;
    }
    if (!m_refusal) {
        TrustProblem problem;
        problem.kind = TrustProblem::Kind::certificate;
        problem.reason = Reason(X509_STORE_CTX_get_error(store), X509_STORE_CTX_get_error_depth(store));
        problem.fingerprint = fingerprint;
        problem.replacesTrusted = !m_trusted.empty();
        m_refusal = std::move(problem);
    }
    return false;
}

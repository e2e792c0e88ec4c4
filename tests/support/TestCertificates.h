#pragma once

#include <string>

// A server certificate and its private key, both PEM files; the key is not
// encrypted.
struct CertificateFiles {
    std::string certificate;
    std::string key;
};

// A throwaway certificate authority and server certificates, made with the
// openssl tool in a fresh temporary folder; EC keys on prime256v1, which are
// quick to make, but for GoodRsa(). Every certificate but SelfSigned() is
// signed by the authority, so a client that trusts Authority() and checks
// the host accepts Good() and GoodRsa() only.
class TestCertificates {
public:
    // Makes a new authority and certificates; throws std::runtime_error if
    // openssl fails.
    TestCertificates();
    // One set for the whole test program, made on first use.
    static const TestCertificates& Shared();

    // The authority's own certificate, to trust.
    const std::string& Authority() const { return m_authority; }
    // For localhost, 127.0.0.1 and ::1; valid from 2000 to 2099.
    const CertificateFiles& Good() const { return m_good; }
    // The same, on an RSA key of 2,048 bits: vsftpd's own ciphers for TLS
    // 1.2 need one.
    const CertificateFiles& GoodRsa() const { return m_goodRsa; }
    // For the same names, but valid in 2020 only.
    const CertificateFiles& Expired() const { return m_expired; }
    // Valid, but for wrong.example only.
    const CertificateFiles& WrongHost() const { return m_wrongHost; }
    // For localhost and 127.0.0.1, valid, signed by its own key.
    const CertificateFiles& SelfSigned() const { return m_selfSigned; }

    // The certificate's SHA-256 fingerprint as `openssl x509 -fingerprint
    // -sha256` shows it: uppercase hex pairs joined by ':'.
    static std::string Fingerprint(const std::string& certificateFile);

private:
    std::string m_authority;
    CertificateFiles m_good;
    CertificateFiles m_goodRsa;
    CertificateFiles m_expired;
    CertificateFiles m_wrongHost;
    CertificateFiles m_selfSigned;
};

#pragma once

#include <string>

#include "framework/net/InternetException.h"

// Why the server a connection reached could not be trusted, and what
// trusting it anyway would take.
struct TrustProblem {
    enum class Kind {
        certificate,    // FTPS: the certificate failed verification
        unknownHostKey, // SFTP: no known_hosts file knows the host's key
        changedHostKey, // SFTP: the known key differs from the one offered, or it was revoked
    };

    Kind kind = Kind::certificate;
    // Why, in words: "the certificate has expired".
    std::string reason;
    // What the user compares with what the server's owner says:
    // "AB:CD:..." for a certificate, "SHA256:..." for a host key.
    std::string fingerprint;
    // For a certificate: the user had trusted another one for this server.
    bool replacesTrusted = false;
    // For an unknown host key: the known_hosts line that trusts it.
    std::string knownHostsLine;
    // For a changed host key: where the known one is, "file:line".
    std::string knownAt;
    // For an unknown host key: the types of the keys known for the host
    // ("ssh-ed25519"), and where the first is.
    std::string otherKnownTypes;
    std::string otherKnownAt;
};

// The connection stopped before the login because the server could not be
// trusted; nothing of the login was sent.
class CServerTrustException : public CInternetException {
public:
    explicit CServerTrustException(TrustProblem problem);

    TrustProblem m_problem;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/ChildProgram.h"

struct ProftpdServerOptions {
    // PEM files of a certificate and its unencrypted EC key; with both,
    // mod_tls is on as Debian's tls.conf suggests, TLS required for the
    // login and for data.
    std::string tlsCertificate{};
    std::string tlsKey{};
    // mod_tls's TLSProtocol: "TLSv1.2", "TLSv1.3"; empty for Debian's
    // "SSLv23", every version OpenSSL allows.
    std::string tlsProtocol{};
};

// ProFTPD 1.3.8 as Debian configures it, on loopback. Debian's proftpd-core
// conflicts with vsftpd, so scripts/setup unpacks it and its TLS module
// (proftpd-mod-crypto) under /opt/tolvark-tests/proftpd instead of
// installing them; the configuration is Debian's own template, changed in
// the port, the listen address, the paths, the account and the
// certificates only. Started by the constructor on a free port with an
// empty login directory, returning once it greets; stopped with every
// session it forked by the destructor. One account, of a user that exists
// for this server alone. Throws std::runtime_error when ProFTPD is missing
// or does not start.
class ProftpdServer {
public:
    explicit ProftpdServer(const ProftpdServerOptions& options = {});
    ~ProftpdServer();
    ProftpdServer(const ProftpdServer&) = delete;
    ProftpdServer& operator=(const ProftpdServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // What a user types into the Host field: "127.0.0.1:port".
    std::string HostField() const;
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The login directory, where stored files land.
    const std::string& Root() const { return m_root; }
    // What mod_tls wrote of its sessions.
    std::string TlsLog() const;

private:
    std::string m_user = "webmaster";
    std::string m_password = "pr0ftpd-test";
    std::string m_folder;
    std::string m_root;
    std::optional<ChildProgram> m_server;
    std::uint16_t m_port = 0;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/ChildProgram.h"

// What the server is made to do; the defaults make a plain FTP server
// that takes data as fast as it comes.
struct VsftpdServerOptions {
    // Each transfer is held to this many bytes a second by the server
    // itself, 0 for no limit.
    std::uint64_t maxBytesPerSecond = 0;
    // PEM files of a certificate and its unencrypted key; with both, the
    // server takes explicit TLS (AUTH TLS) and refuses login before it and
    // data connections without PROT P.
    std::string tlsCertificate{};
    std::string tlsKey{};
    // The newest TLS version the server's OpenSSL allows ("TLSv1.2"), as
    // on a host whose system settings cap it; empty for OpenSSL's own.
    std::string tlsMaxVersion{};
    // TLS from the first byte (implicit_ssl), as on port 990.
    bool implicitTls = false;
    // The port on 127.0.0.1; 0 for one that is free.
    std::uint16_t port = 0;
    // The ports of passive data connections; 0 for any.
    std::uint16_t passiveFrom = 0;
    std::uint16_t passiveTo = 0;
    // Names the server refuses to store, rename or touch, as a host
    // filters ("{*.exe,*.php}"): vsftpd's deny_file; empty for none.
    std::string denyFile{};
};

// Debian's vsftpd on loopback, a server written in C to set beside the
// Python test server, where that one might be the slower end. Started by
// the constructor on a free port with a throwaway configuration and an
// empty login directory, returning once it greets; stopped with every
// session it forked by the destructor. Anonymous login with write access;
// the server runs as the user who started it, so that needs no system
// account or chroot. Throws std::runtime_error when vsftpd is missing or
// does not start.
class VsftpdServer {
public:
    // A plain FTP server, its transfers held to this many bytes a second.
    explicit VsftpdServer(std::uint64_t maxBytesPerSecond = 0);
    explicit VsftpdServer(const VsftpdServerOptions& options);
    ~VsftpdServer();
    VsftpdServer(const VsftpdServer&) = delete;
    VsftpdServer& operator=(const VsftpdServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // What a user types into the Host field: "127.0.0.1:port".
    std::string HostField() const;
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The login directory, where stored files land.
    const std::string& Root() const { return m_root; }

private:
    std::string m_user = "anonymous";
    std::string m_password = "tolvark@example.org";
    std::string m_root;
    std::optional<ChildProgram> m_server;
    std::uint16_t m_port = 0;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

// What the test server does out of the ordinary; the defaults make a server
// that behaves like OpenSSH's: a plain rename onto an existing name fails.
struct SftpServerOptions {
    std::string address = "127.0.0.1";          // "::1" for IPv6
    bool refuseRename = false;                   // every rename fails
    bool overwriteRename = false;                // a plain rename replaces an existing target
    bool noPosixRename = false;                  // offers no posix-rename@openssh.com
    std::optional<std::uint64_t> keepBytes{};    // keeps only so much of each file, answering every write as done
    std::uint64_t readLimit = 0;                 // takes file data at most this many bytes a second; 0 for no limit
    int closeDelayMs = 0;                        // answers each close of a file this late, as across a slow link
    std::optional<std::uint64_t> stallAfterBytes{}; // never answers again once this much file data is written
    bool stallRename = false;                    // never answers a rename
    std::string hostKeyFile{};                   // a private host key; empty for a fresh ed25519 key
};

// An SFTP server on loopback for one test: tests/support/sftp_server.py on
// asyncssh, started on a free port with a fresh login directory by the
// constructor, which returns once it listens, and stopped by the
// destructor. One user, User() with Password(), who logs in with the
// password only. The session is confined to the login directory: "/",
// "/~/" and relative paths all name it.
class SftpServer {
public:
    explicit SftpServer(SftpServerOptions options = {});
    ~SftpServer();
    SftpServer(const SftpServer&) = delete;
    SftpServer& operator=(const SftpServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // What a user types into the Host field for this server:
    // "sftp://127.0.0.1:port", or "sftp://[::1]:port".
    std::string HostField() const;
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The login directory, where stored files land.
    const std::string& Root() const { return m_root; }

    // The private host key; another server given it presents the same key.
    const std::string& HostKeyFile() const { return m_hostKeyFile; }
    // "ssh-ed25519 AAAA...", without a comment.
    const std::string& HostPublicKey() const { return m_publicKey; }
    // The line OpenSSH keeps in known_hosts for this server:
    // "[127.0.0.1]:port ssh-ed25519 AAAA..." ("[::1]:port ..." for IPv6).
    std::string KnownHostsLine() const;
    // "SHA256:" and the unpadded base64 of the key's hash, as ssh-keygen -l
    // and ssh show it.
    const std::string& HostKeyFingerprint() const { return m_fingerprint; }

    // What the server received, in order. The server writes each before it
    // answers, so everything a client had an answer for is there.
    // Requests other than reads and writes of file data: "realpath .",
    // "open /name", "close /name", "rename /old /new", "posix-rename /old /new",
    // "remove /name", "mkdir /dir", "stat /name", "opendir /", ..., with the
    // paths as the client sent them.
    std::vector<std::string> Commands() const;
    // Each write of file data: "/name offset length".
    std::vector<std::string> Writes() const;
    // The texts of one kind of event: "connect", "login", "refused-login",
    // "request", "write", "read", "stall".
    std::vector<std::string> Events(const std::string& kind) const;
    int Connections() const;
    int Logins() const;
    // Waits until the server has closed one more connection than the last
    // call saw close.
    void WaitForDisconnect();

private:
    SftpServerOptions m_options;
    std::string m_user = "webmaster";
    std::string m_password = "pa ss:w@rd/%";
    std::string m_root;
    std::string m_log;
    std::string m_hostKeyFile;
    std::string m_publicKey;
    std::string m_fingerprint;
    std::optional<ChildProgram> m_server;
    std::uint16_t m_port = 0;
};

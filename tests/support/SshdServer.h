#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tests/support/ChildProgram.h"

// A key pair that ssh-keygen made: the private key file and its public key
// line ("ssh-ed25519 AAAA... comment").
struct SshKeyPair {
    std::string privateKeyFile;
    std::string publicKeyLine;
};

// Makes a key of this type ("ed25519", "ecdsa", "rsa") as `file`, with the
// public key beside it in file + ".pub", under the passphrase, if any.
SshKeyPair MakeSshKey(const std::string& file, const std::string& type, const std::string& passphrase = {});

// OpenSSH's sshd as Debian configures it, on loopback: its own
// /etc/ssh/sshd_config, changed in the port, the listen address, the
// paths (host key, pid file) and the account only. Password login is off:
// root logs in with the keys of AuthorizedKeysFile in the server's folder
// and gets SFTP alone (ForceCommand internal-sftp), in the login directory
// Root(). The folder is under /run: sshd takes keys only from a file whose
// every folder up to / is root's alone, which /tmp is not. Started on a
// free port by the constructor, which returns once it greets; stopped by
// the destructor. Needs root and the openssh-server package (scripts/setup
// installs it); throws std::runtime_error without them.
class SshdServer {
public:
    SshdServer();
    ~SshdServer();
    SshdServer(const SshdServer&) = delete;
    SshdServer& operator=(const SshdServer&) = delete;

    // Lets the key log in.
    void Authorize(const SshKeyPair& key);

    std::uint16_t Port() const { return m_port; }
    // "sftp://127.0.0.1:port"
    std::string HostField() const;
    // The account that logs in.
    std::string User() const { return "root"; }
    // Where the stored files land.
    const std::string& Root() const { return m_root; }
    // "[127.0.0.1]:port ssh-ed25519 AAAA..."
    std::string KnownHostsLine() const;
    // What sshd said of the logins.
    std::string Log() const;
    // Stops every process of the server where it stands, as a host that
    // hangs: it reads nothing more, and the connections stay open.
    void Freeze();

private:
    std::string m_folder;
    std::string m_root;
    std::string m_hostKey;
    std::uint16_t m_port = 0;
    std::optional<ChildProgram> m_server;
};

// Readies the user's ~/.ssh as for a user who logs in to the server with
// a key of their own and no agent: the server's host key known, and a new
// ed25519 key in ~/.ssh/id_ed25519, under the passphrase if there is one,
// that the server takes. Returns the key file.
std::string LogInWithAHomeKey(SshdServer& server, const std::string& passphrase = {});

// An ssh-agent of the test's own, holding the keys it is given; its socket
// is what SSH_AUTH_SOCK names for a client that is to use it.
class SshAgent {
public:
    SshAgent();
    ~SshAgent();
    SshAgent(const SshAgent&) = delete;
    SshAgent& operator=(const SshAgent&) = delete;

    void Add(const SshKeyPair& key);
    const std::string& Socket() const { return m_socket; }

private:
    std::string m_socket;
    std::optional<ChildProgram> m_agent;
};

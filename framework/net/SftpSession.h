#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/net/SftpWire.h"

struct ssh_session_struct;
struct ssh_channel_struct;

// How an SFTP login is made.
struct SftpLogin {
    std::string hostField;  // as the user typed it: "sftp://myhost", "sftp://h:2222"
    std::string user;       // the login name; empty to take the one ~/.ssh/config gives
    std::string password;   // empty when there is none
    std::chrono::milliseconds timeout{std::chrono::seconds(30)};
    const std::atomic<std::int32_t>* cancel = nullptr;
    // Hears the conversation ("> ", "< ", "* " lines); may be empty.
    std::function<void(const std::string&)> listener;
    // The passphrase of a key file that the server would take, asked for
    // when the key is protected by one, and once more, `again`, after a
    // wrong one; none when there is no answer.
    std::function<std::optional<std::string>(const std::string& keyFile, bool again)> passphrase;
    // A shorter wait for the server while logging in, where set.
    std::optional<std::chrono::milliseconds> loginTimeout{};
};

// One logged-in SFTP session over SSH, on libssh: the connection, the host
// key's check, the login and the SFTP channel, and the requests that go
// over it. Requests are pipelined: each goes out with an id of its own and
// its reply is kept until it is taken. One thread at a time uses a session.
class SftpSession {
public:
    // Connects, checks the host key against the known_hosts files, logs
    // in and starts SFTP. The login tries, in order, the keys of the
    // user's ssh-agent, the key files that ~/.ssh/config names for the
    // host, the default ones (~/.ssh/id_ed25519, id_ecdsa, id_rsa), and
    // the password. Throws CServerTrustException for a host key that is
    // not known or has changed, before anything of the login is sent;
    // CInternetException otherwise.
    explicit SftpSession(SftpLogin login);
    ~SftpSession();
    SftpSession(const SftpSession&) = delete;
    SftpSession& operator=(const SftpSession&) = delete;

    struct Reply {
        sftp::PacketType type{};
        std::uint32_t status = sftp::kOk; // for a status reply
        std::string message;              // the status reply's words
        std::string handle;               // for a handle reply
        sftp::Attributes attributes;      // for an attributes reply
        struct Named {
            std::string name;
            sftp::Attributes attributes;
        };
        std::vector<Named> names; // for a names reply: a piece of a folder's listing

        bool Succeeded() const { return type == sftp::kStatus && status == sftp::kOk; }
    };

    // Queues the packet that `make` builds with the id it is given; it goes
    // out as the session is driven. Returns the id.
    std::uint32_t Send(const std::function<std::string(std::uint32_t id)>& make);
    // The reply to the request, once it has come; taken, it is gone.
    std::optional<Reply> TakeReply(std::uint32_t id);
    // Sends the request and waits for its reply.
    Reply Call(const std::function<std::string(std::uint32_t id)>& make);

    // Moves what it can both ways, without waiting. Throws as WaitUntil
    // does.
    void Drive();
    // Lets the session work until `done` holds. Throws CInternetException:
    // ERROR_INTERNET_OPERATION_CANCELLED when the run asks to stop,
    // ERROR_INTERNET_TIMEOUT when requests wait and the server answers none
    // for the whole timeout, ERROR_FTP_DROPPED when the connection goes.
    // After any of them the session is failed: nothing more waits on it.
    void WaitUntil(const std::function<bool()>& done);

    // Whether the server offers this extension, at this version ("1").
    bool Offers(const std::string& extension, const std::string& version = "1") const;
    // Bytes queued that the SSH channel has not taken yet.
    std::size_t Queued() const { return m_outgoing.size() - m_outgoingStart; }
    bool Cancelled() const { return m_login.cancel && *m_login.cancel; }
    // Tells the conversation's listener, if any.
    void Tell(const std::string& line) const;
    // Ends the connection at once, without a word to the server: a file
    // abandoned half-way must not be closed as if it were whole.
    void Abort();

    // After a failure that WaitUntil threw, or Abort: nothing more goes.
    bool Failed() const { return m_failed; }

private:
    void Connect();
    void CheckHostKey();
    void Authenticate();
    void StartSftp();
    // Runs a libssh step that answers "again" until it is done; returns
    // its last answer. Throws as WaitUntil does.
    int Repeat(const std::function<int()>& step);
    // Moves bytes both ways once; true when anything moved.
    bool Pump();
    void ReadReplies();
    void WaitForTheSocket(std::chrono::milliseconds longest) const;
    void Close();
    [[noreturn]] void Fail(std::uint32_t error, const std::string& detail);

    SftpLogin m_login;
    std::string m_host; // where the connection goes, after ~/.ssh/config
    std::uint16_t m_port = 22;
    std::string m_user; // empty for libssh's own choice, the local user's name
    std::vector<std::string> m_identities;
    ssh_session_struct* m_ssh = nullptr;
    ssh_channel_struct* m_channel = nullptr;
    bool m_failed = false;
    bool m_versionHeard = false;
    std::uint32_t m_nextId = 1;
    std::string m_outgoing;
    std::size_t m_outgoingStart = 0;
    std::string m_incoming;
    std::unordered_map<std::uint32_t, Reply> m_replies;
    std::unordered_map<std::string, std::string> m_extensions;
    std::chrono::steady_clock::time_point m_lastHeard;
};

#include "framework/net/SftpSession.h"

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <new>
#include <poll.h>
#include <sys/socket.h>

#include "framework/net/HostField.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/KnownHosts.h"
#include "framework/net/ServerTrust.h"
#include "framework/net/SshConfig.h"
#include "framework/net/SshKeys.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// How late a cancel is seen at most while the session waits.
constexpr auto kLongestWait = 100ms;

// The most one reply of the server may hold: OpenSSH's limit on any SFTP
// packet.
constexpr std::uint32_t kLongestReply = 256 * 1024;

// What one write to the channel hands libssh at most.
constexpr std::size_t kChannelWrite = 256 * 1024;

// Unread bytes the queue keeps in front before it moves its rest up.
constexpr std::size_t kQueueSlack = 1 << 20;

// A server that asks more than this many rounds of questions of a login
// by keyboard wants more than the password.
constexpr int kMostQuestionRounds = 4;

// AES in GCM mode runs on the processor's own instructions; OpenSSH's own
// first choice, ChaCha20, takes several times as long a byte here.
constexpr const char* kCiphers =
    "aes128-gcm@openssh.com,aes256-gcm@openssh.com,chacha20-poly1305@openssh.com,aes128-ctr,aes256-ctr";

bool Again(int result)
{
    return result == SSH_AGAIN || result == SSH_AUTH_AGAIN;
}

std::string WithoutBrackets(const std::string& host)
{
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        return host.substr(1, host.size() - 2);
    return host;
}

// libssh's words for a connection that did not come about, as the FTP
// connections say it.
std::uint32_t ConnectError(const std::string& text, std::string& detail)
{
    if (text.find("resolve") != std::string::npos) {
        detail = "the host name was not found";
        return ERROR_INTERNET_NAME_NOT_RESOLVED;
    }
    if (text.find("Connection refused") != std::string::npos)
        detail = "connection refused";
    else if (text.find("No route") != std::string::npos)
        detail = "no route to the host";
    else
        detail = text;
    return ERROR_INTERNET_CANNOT_CONNECT;
}

} // namespace

SftpSession::SftpSession(SftpLogin login) : m_login(std::move(login))
{
    const std::chrono::milliseconds timeout = m_login.timeout;
    if (m_login.loginTimeout)
        m_login.timeout = std::min(timeout, *m_login.loginTimeout);
    try {
        Connect();
        CheckHostKey();
        Authenticate();
        StartSftp();
        m_login.timeout = timeout;
    } catch (...) {
        m_failed = true;
        Close();
        throw;
    }
}

SftpSession::~SftpSession()
{
    Close();
}

// After a failure without a word to the server, which may not answer.
void SftpSession::Close()
{
    if (m_channel) {
        if (!m_failed) {
            ssh_channel_send_eof(m_channel);
            ssh_channel_close(m_channel);
        }
        ssh_channel_free(m_channel);
        m_channel = nullptr;
    }
    if (m_ssh) {
        if (m_failed)
            ssh_silent_disconnect(m_ssh);
        else
            ssh_disconnect(m_ssh);
        ssh_free(m_ssh);
        m_ssh = nullptr;
    }
}

void SftpSession::Connect()
{
    const ServerAddress address = ParseHostField(m_login.hostField);
    const std::optional<std::uint16_t> givenPort =
        HostFieldNamesPort(m_login.hostField) ? std::optional(address.port) : std::nullopt;
    const SshHostConfig config =
        ReadSshConfig(WithoutBrackets(address.host), m_login.user, givenPort, SshConfigFiles());
    m_host = config.hostName;
    m_port = givenPort.value_or(config.port.value_or(address.port));
    m_user = !m_login.user.empty() ? m_login.user : config.user;
    m_identities = IdentitiesToTry(config.identityFiles);

    m_ssh = ssh_new();
    if (!m_ssh)
        throw std::bad_alloc();
    // The configuration is read above, as ssh reads it; libssh's own
    // reading would let its Port win over the one in the Host field.
    int no = 0;
    int yes = 1;
    const unsigned port = m_port;
    const long seconds = static_cast<long>((m_login.timeout.count() + 999) / 1000);
    ssh_options_set(m_ssh, SSH_OPTIONS_PROCESS_CONFIG, &no);
    ssh_options_set(m_ssh, SSH_OPTIONS_HOST, m_host.c_str());
    ssh_options_set(m_ssh, SSH_OPTIONS_PORT, &port);
    if (!m_user.empty())
        ssh_options_set(m_ssh, SSH_OPTIONS_USER, m_user.c_str());
    ssh_options_set(m_ssh, SSH_OPTIONS_TIMEOUT, &seconds);
    ssh_options_set(m_ssh, SSH_OPTIONS_NODELAY, &yes);
    ssh_options_set(m_ssh, SSH_OPTIONS_CIPHERS_C_S, kCiphers);
    ssh_options_set(m_ssh, SSH_OPTIONS_CIPHERS_S_C, kCiphers);
    // libssh prefers the host key types that these files know for the
    // host, as ssh does, so that a known host is not asked about anew for
    // a key of another type; the match itself is made below.
    const std::vector<std::string> knownHosts = KnownHostsFiles();
    ssh_options_set(m_ssh, SSH_OPTIONS_KNOWNHOSTS, knownHosts.front().c_str());
    ssh_options_set(m_ssh, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, knownHosts.back().c_str());
    ssh_set_blocking(m_ssh, 0);

    Tell("* Connecting to " + m_host + " port " + std::to_string(m_port));
    if (Repeat([this] { return ssh_connect(m_ssh); }) != SSH_OK) {
        std::string detail;
        const std::uint32_t error = ConnectError(ssh_get_error(m_ssh), detail);
        Fail(error, detail);
    }
    // libssh turns the socket back to blocking once it is connected: a
    // send of all it holds would then wait on a dead link for as long as
    // TCP tries, deaf to a cancel and to the timeout. It writes only when
    // the socket says it can take bytes, so a short send does it no harm.
    const int socket = ssh_get_fd(m_ssh);
    ::fcntl(socket, F_SETFL, ::fcntl(socket, F_GETFL) | O_NONBLOCK);
}

void SftpSession::CheckHostKey()
{
    ssh_key key = nullptr;
    char* encoded = nullptr;
    if (ssh_get_server_publickey(m_ssh, &key) != SSH_OK || ssh_pki_export_pubkey_base64(key, &encoded) != SSH_OK) {
        ssh_key_free(key);
        Fail(ERROR_INTERNET_CANNOT_CONNECT, "the server offered no host key");
    }
    const std::string offered = HostKeyFromBase64(encoded);
    ssh_string_free_char(encoded);
    ssh_key_free(key);
    const std::string name = KnownHostsName(m_host, m_port);
    const HostKeyLookup lookup = LookUpHostKey(KnownHostsFiles(), name, offered);
    if (lookup.match == HostKeyMatch::known)
        return;
    TrustProblem problem;
    problem.fingerprint = HostKeyFingerprint(offered);
    if (lookup.match == HostKeyMatch::unknown) {
        problem.kind = TrustProblem::Kind::unknownHostKey;
        problem.reason = "the server's host key is not known";
        problem.knownHostsLine = KnownHostsLine(name, offered);
        for (const std::string& type : lookup.otherTypes)
            problem.otherKnownTypes += (problem.otherKnownTypes.empty() ? "" : ", ") + type;
        problem.otherKnownAt = lookup.otherTypesAt;
    } else {
        problem.kind = TrustProblem::Kind::changedHostKey;
        problem.reason = "the server's host key is not the one known for it";
        problem.knownAt = lookup.changedAt;
    }
    throw CServerTrustException(std::move(problem));
}

// The agent's keys, then each key file the server would take, then the
// password, as ssh tries them; what was tried is said when none passed.
void SftpSession::Authenticate()
{
    const char* user = nullptr; // the one set on the session
    int result = Repeat([&] { return ssh_userauth_none(m_ssh, user); });
    if (result == SSH_AUTH_SUCCESS)
        return;
    if (result == SSH_AUTH_ERROR)
        Fail(ERROR_INTERNET_CANNOT_CONNECT, ssh_get_error(m_ssh));
    const int methods = ssh_userauth_list(m_ssh, user);
    KeyAttempts attempts;
    if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
        if (const char* agent = std::getenv("SSH_AUTH_SOCK"); agent && *agent) {
            attempts.Tried("the agent");
            Tell("* Trying the keys of the agent");
            if (Repeat([&] { return ssh_userauth_agent(m_ssh, user); }) == SSH_AUTH_SUCCESS)
                return;
        }
        for (const std::string& file : m_identities) {
            SshKey publicKey = ImportPublicKey(file);
            if (!publicKey)
                continue;
            attempts.Tried(ShownPath(file));
            Tell("* Offering " + ShownPath(file));
            if (Repeat([&] { return ssh_userauth_try_publickey(m_ssh, user, publicKey.get()); }) != SSH_AUTH_SUCCESS)
                continue;
            SshKey privateKey = ImportPrivateKey(file, m_login.passphrase, attempts);
            if (privateKey && Repeat([&] { return ssh_userauth_publickey(m_ssh, user, privateKey.get()); }) ==
                                  SSH_AUTH_SUCCESS)
                return;
        }
    }
    if (!m_login.password.empty()) {
        if (methods & SSH_AUTH_METHOD_PASSWORD) {
            attempts.TriedPassword();
            Tell("* Trying the password");
            if (Repeat([&] { return ssh_userauth_password(m_ssh, user, m_login.password.c_str()); }) ==
                SSH_AUTH_SUCCESS)
                return;
        } else if (methods & SSH_AUTH_METHOD_INTERACTIVE) {
            attempts.TriedPassword();
            Tell("* Answering the server's questions with the password");
            result = Repeat([&] { return ssh_userauth_kbdint(m_ssh, user, nullptr); });
            for (int round = 0; result == SSH_AUTH_INFO && round < kMostQuestionRounds; ++round) {
                const int prompts = ssh_userauth_kbdint_getnprompts(m_ssh);
                for (int i = 0; i < prompts; ++i)
                    ssh_userauth_kbdint_setanswer(m_ssh, static_cast<unsigned>(i), m_login.password.c_str());
                result = Repeat([&] { return ssh_userauth_kbdint(m_ssh, user, nullptr); });
            }
            if (result == SSH_AUTH_SUCCESS)
                return;
        }
    }
    if (m_login.password.empty() && !(methods & SSH_AUTH_METHOD_PUBLICKEY))
        Fail(ERROR_INTERNET_INCORRECT_PASSWORD, "the server takes a password, and none was given");
    Fail(ERROR_INTERNET_INCORRECT_PASSWORD, attempts.Detail());
}

void SftpSession::StartSftp()
{
    m_channel = ssh_channel_new(m_ssh);
    if (!m_channel)
        throw std::bad_alloc();
    if (Repeat([this] { return ssh_channel_open_session(m_channel); }) != SSH_OK ||
        Repeat([this] { return ssh_channel_request_subsystem(m_channel, "sftp"); }) != SSH_OK)
        Fail(ERROR_INTERNET_CANNOT_CONNECT, std::string("the server offers no SFTP: ") + ssh_get_error(m_ssh));
    m_outgoing = sftp::PacketWriter(sftp::kInit).U32(3).Finish();
    WaitUntil([this] { return m_versionHeard; });
    Tell("* SFTP started");
}

std::uint32_t SftpSession::Send(const std::function<std::string(std::uint32_t id)>& make)
{
    const std::uint32_t id = m_nextId++;
    m_outgoing += make(id);
    return id;
}

std::optional<SftpSession::Reply> SftpSession::TakeReply(std::uint32_t id)
{
    const auto found = m_replies.find(id);
    if (found == m_replies.end())
        return std::nullopt;
    Reply reply = std::move(found->second);
    m_replies.erase(found);
    return reply;
}

SftpSession::Reply SftpSession::Call(const std::function<std::string(std::uint32_t id)>& make)
{
    const std::uint32_t id = Send(make);
    WaitUntil([&] { return m_replies.count(id) != 0; });
    return *TakeReply(id);
}

void SftpSession::Drive()
{
    if (m_failed)
        Fail(ERROR_FTP_DROPPED, "the connection has gone");
    Pump();
}

// A wait ends at the latest after the timeout with no word of the server:
// a server that stops answering stalls every request there is.
void SftpSession::WaitUntil(const std::function<bool()>& done)
{
    if (m_failed)
        Fail(ERROR_FTP_DROPPED, "the connection has gone");
    Clock::time_point lastProgress = Clock::now();
    for (;;) {
        if (done())
            return;
        if (Cancelled())
            Fail(ERROR_INTERNET_OPERATION_CANCELLED, "cancelled");
        const bool moved = Pump();
        if (done())
            return;
        lastProgress = std::max(lastProgress, m_lastHeard);
        if (Clock::now() - lastProgress >= m_login.timeout)
            Fail(ERROR_INTERNET_TIMEOUT, NoAnswerDetail(m_login.timeout));
        if (!moved)
            WaitForTheSocket(kLongestWait);
    }
}

int SftpSession::Repeat(const std::function<int()>& step)
{
    const Clock::time_point start = Clock::now();
    for (;;) {
        const int result = step();
        if (!Again(result))
            return result;
        if (Cancelled())
            Fail(ERROR_INTERNET_OPERATION_CANCELLED, "cancelled");
        if (Clock::now() - start >= m_login.timeout)
            Fail(ERROR_INTERNET_TIMEOUT, NoAnswerDetail(m_login.timeout));
        WaitForTheSocket(kLongestWait);
    }
}

// Hands the channel more only once libssh has sent what it holds, so that
// it never holds much more than a window.
bool SftpSession::Pump()
{
    bool moved = false;
    bool refused = false; // libssh took nothing, as while keys are renewed
    while (Queued() > 0 && !(ssh_get_poll_flags(m_ssh) & SSH_WRITE_PENDING)) {
        const std::size_t room = std::min<std::size_t>(ssh_channel_window_size(m_channel), kChannelWrite);
        if (room == 0)
            break;
        const std::size_t size = std::min(Queued(), room);
        const int written = ssh_channel_write(m_channel, m_outgoing.data() + m_outgoingStart,
                                              static_cast<std::uint32_t>(size));
        if (written == SSH_ERROR)
            Fail(ERROR_FTP_DROPPED, ssh_get_error(m_ssh));
        if (written <= 0) {
            refused = true;
            break;
        }
        m_outgoingStart += static_cast<std::size_t>(written);
        moved = true;
    }
    if (m_outgoingStart == m_outgoing.size()) {
        m_outgoing.clear();
        m_outgoingStart = 0;
    } else if (m_outgoingStart > kQueueSlack) {
        m_outgoing.erase(0, m_outgoingStart);
        m_outgoingStart = 0;
    }
    char bytes[64 * 1024];
    for (;;) {
        const int got = ssh_channel_read_nonblocking(m_channel, bytes, sizeof bytes, 0);
        if (got == SSH_EOF)
            Fail(ERROR_FTP_DROPPED, "the server ended the session");
        if (got < 0)
            Fail(ERROR_FTP_DROPPED, ssh_get_error(m_ssh));
        if (got == 0)
            break;
        m_incoming.append(bytes, static_cast<std::size_t>(got));
        moved = true;
    }
    ReadReplies();
    // What was read may have been the server's room for more.
    return moved || (!refused && Queued() > 0 && ssh_channel_window_size(m_channel) > 0 &&
                     !(ssh_get_poll_flags(m_ssh) & SSH_WRITE_PENDING));
}

void SftpSession::ReadReplies()
{
    std::size_t at = 0;
    for (;;) {
        const std::string_view rest = std::string_view(m_incoming).substr(at);
        const std::optional<std::uint32_t> length = sftp::PacketLength(rest);
        if (!length)
            break;
        if (*length == 0 || *length > kLongestReply)
            Fail(ERROR_FTP_DROPPED, "the server's SFTP reply cannot be read");
        if (rest.size() < 4 + static_cast<std::size_t>(*length))
            break;
        sftp::PacketReader reader(rest.substr(4, *length));
        const auto type = static_cast<sftp::PacketType>(reader.U8());
        if (type == sftp::kVersion) {
            reader.U32();
            while (!reader.AtEnd() && !reader.Bad()) {
                std::string name = reader.String();
                std::string data = reader.String();
                if (!reader.Bad())
                    m_extensions[std::move(name)] = std::move(data);
            }
            m_versionHeard = true;
        } else {
            const std::uint32_t id = reader.U32();
            Reply reply;
            reply.type = type;
            if (type == sftp::kStatus) {
                reply.status = reader.U32();
                // Its words and language tag are there from version 3 on;
                // a status without them still says what it means.
                if (!reader.AtEnd())
                    reply.message = reader.String();
            } else if (type == sftp::kHandle) {
                reply.handle = reader.String();
            } else if (type == sftp::kAttrs) {
                reply.attributes = reader.ReadAttributes();
            } else if (type == sftp::kName) {
                for (std::uint32_t count = reader.U32(); count > 0 && !reader.Bad(); --count) {
                    std::string name = reader.String();
                    reader.String(); // the name as ls -l shows it
                    reply.names.push_back({std::move(name), reader.ReadAttributes()});
                }
            }
            if (reader.Bad())
                Fail(ERROR_FTP_DROPPED, "the server's SFTP reply cannot be read");
            m_replies[id] = std::move(reply);
        }
        m_lastHeard = Clock::now();
        at += 4 + *length;
    }
    m_incoming.erase(0, at);
}

// Until the connect is through, only the socket's turning writable says
// it is; afterwards it is writable nearly always, and waits for that only
// while libssh holds bytes to send.
void SftpSession::WaitForTheSocket(std::chrono::milliseconds longest) const
{
    pollfd socket{ssh_get_fd(m_ssh), POLLIN, 0};
    sockaddr_storage peer{};
    socklen_t size = sizeof peer;
    const bool connecting = socket.fd >= 0 && ::getpeername(socket.fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0;
    if (connecting || (ssh_get_poll_flags(m_ssh) & SSH_WRITE_PENDING))
        socket.events |= POLLOUT;
    ::poll(socket.fd >= 0 ? &socket : nullptr, socket.fd >= 0 ? 1 : 0, static_cast<int>(longest.count()));
}

bool SftpSession::Offers(const std::string& extension, const std::string& version) const
{
    const auto found = m_extensions.find(extension);
    return found != m_extensions.end() && found->second == version;
}

void SftpSession::Tell(const std::string& line) const
{
    if (m_login.listener)
        m_login.listener(line);
}

void SftpSession::Abort()
{
    m_failed = true;
    if (m_ssh && ssh_get_fd(m_ssh) >= 0)
        ::shutdown(ssh_get_fd(m_ssh), SHUT_RDWR);
}

void SftpSession::Fail(std::uint32_t error, const std::string& detail)
{
    Abort();
    Tell("* " + detail);
    throw CInternetException(error, detail);
}

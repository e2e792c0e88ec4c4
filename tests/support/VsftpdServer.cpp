#include "tests/support/VsftpdServer.h"

#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/TestFiles.h"

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// vsftpd takes its port from the configuration only: take one that is
// free now. Another program could take it before vsftpd binds it; then
// vsftpd does not start and the constructor says so.
std::uint16_t FreePort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0)
            ::close(s);
        throw std::runtime_error("no free port on loopback");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

// Explicit TLS, required of the anonymous user for login and data alike,
// as a site that offers FTPS sets it.
std::string TlsConfiguration(const VsftpdServerOptions& options)
{
    if (options.tlsCertificate.empty() || options.tlsKey.empty())
        return {};
    return "ssl_enable=YES\n"
           "allow_anon_ssl=YES\n"
           "force_anon_logins_ssl=YES\n"
           "force_anon_data_ssl=YES\n"
           "rsa_cert_file=" + options.tlsCertificate + "\n"
           "rsa_private_key_file=" + options.tlsKey + "\n"
           // vsftpd's own default, DES-CBC3-SHA alone, needs an RSA key:
           // with an EC key, a TLS 1.2 client would find no cipher in common.
           "ssl_ciphers=HIGH\n"
           // Clients that reuse the control connection's session on data
           // connections are the exception, not the rule.
           "require_ssl_reuse=NO\n"
           // Asks for no client certificate it would not look at.
           "ssl_request_cert=NO\n";
}

std::string Configuration(const std::string& root, const std::string& empty, std::uint16_t port,
                          const VsftpdServerOptions& options)
{
    return "listen=YES\n"
           "listen_ipv6=NO\n"
           "listen_address=127.0.0.1\n"
           "listen_port=" + std::to_string(port) + "\n"
           // In the foreground, a child of the test that stops it.
           "background=NO\n"
           // As the starting user, with no chroot: anonymous sessions are
           // otherwise chrooted, and vsftpd refuses a writable chroot root
           // for them whatever allow_writeable_chroot says.
           "run_as_launching_user=YES\n"
           // Sandboxes and containers refuse the seccomp filter and the
           // new namespaces that vsftpd would put each session in.
           "seccomp_sandbox=NO\n"
           "isolate=NO\n"
           "isolate_network=NO\n"
           "secure_chroot_dir=" + empty + "\n"
           "anonymous_enable=YES\n"
           "no_anon_password=YES\n"
           "local_enable=NO\n"
           "anon_root=" + root + "\n"
           "write_enable=YES\n"
           "anon_upload_enable=YES\n"
           // Overwriting and renaming files, and making folders, as a
           // site's owner does.
           "anon_other_write_enable=YES\n"
           "anon_mkdir_write_enable=YES\n"
           "anon_umask=022\n"
           "anon_max_rate=" + std::to_string(options.maxBytesPerSecond) + "\n"
           // Active data connections from any port, not the privileged 20.
           "connect_from_port_20=NO\n"
           "pasv_enable=YES\n"
           "xferlog_enable=NO\n"
           "dirmessage_enable=NO\n"
           + TlsConfiguration(options);
}

} // namespace

VsftpdServer::VsftpdServer(std::uint64_t maxBytesPerSecond)
    : VsftpdServer(VsftpdServerOptions{.maxBytesPerSecond = maxBytesPerSecond})
{
}

VsftpdServer::VsftpdServer(const VsftpdServerOptions& options)
{
    if (::access(kVsftpd, X_OK) != 0)
        throw std::runtime_error(std::string(kVsftpd) + " is missing (Debian package vsftpd)");
    const std::string folder = MakeTempFolder();
    m_root = folder + "/root";
    const std::string empty = folder + "/empty";
    const std::string configuration = folder + "/vsftpd.conf";
    const std::string errors = folder + "/vsftpd.err";
    std::filesystem::create_directories(m_root);
    std::filesystem::create_directories(empty);
    m_port = FreePort();
    WriteFile(configuration, Configuration(m_root, empty, m_port, options));

    // A group of its own, so that stopping it stops the sessions it forked
    // too.
    m_server.emplace(std::vector<std::string>{kVsftpd, configuration},
                     ChildProgramOptions{.errors = errors, .ownGroup = true});
    WaitForGreeting(errors);
}

VsftpdServer::~VsftpdServer() = default;

void VsftpdServer::WaitForGreeting(const std::string& errors)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (m_server->HasEnded())
            throw std::runtime_error("vsftpd did not start; see " + errors);
        const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const sockaddr_in address = Loopback(m_port);
        char greeting[4] = {};
        const bool greeted = s >= 0 && ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                          && ::recv(s, greeting, 3, MSG_WAITALL) == 3 && std::string(greeting) == "220";
        if (s >= 0)
            ::close(s);
        if (greeted)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("vsftpd does not greet; see " + errors);
}

std::string VsftpdServer::HostField() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

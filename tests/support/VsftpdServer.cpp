#include "tests/support/VsftpdServer.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "tests/support/LoopbackPort.h"
#include "tests/support/TestFiles.h"

namespace {

constexpr const char* kVsftpd = "/usr/sbin/vsftpd";

// TLS, required of the anonymous user for login and data alike, as a site
// that offers FTPS sets it.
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
           + (options.implicitTls ? "implicit_ssl=YES\n" : "");
}

// The system settings of OpenSSL on a host that caps the TLS version.
std::string OpensslConfiguration(const std::string& maxVersion)
{
    return "openssl_conf = openssl_init\n"
           "[openssl_init]\n"
           "ssl_conf = ssl_settings\n"
           "[ssl_settings]\n"
           "system_default = system_default_settings\n"
           "[system_default_settings]\n"
           "MaxProtocol = " + maxVersion + "\n";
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
           "pasv_min_port=" + std::to_string(options.passiveFrom) + "\n"
           "pasv_max_port=" + std::to_string(options.passiveTo) + "\n"
           "xferlog_enable=NO\n"
           "dirmessage_enable=NO\n"
           + (options.denyFile.empty() ? "" : "deny_file=" + options.denyFile + "\n")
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
    m_port = options.port != 0 ? options.port : FreeLoopbackPort();
    WriteFile(configuration, Configuration(m_root, empty, m_port, options));

    // A group of its own, so that stopping it stops the sessions it forked
    // too.
    ChildProgramOptions run{.errors = errors, .ownGroup = true};
    if (!options.tlsMaxVersion.empty()) {
        const std::string openssl = folder + "/openssl.cnf";
        WriteFile(openssl, OpensslConfiguration(options.tlsMaxVersion));
        run.environment.push_back("OPENSSL_CONF=" + openssl);
    }
    m_server.emplace(std::vector<std::string>{kVsftpd, configuration}, run);
    // Over implicit TLS the greeting comes only after the handshake.
    WaitForGreeting(*m_server, m_port, options.implicitTls ? "" : "220", "vsftpd", errors);
}

VsftpdServer::~VsftpdServer() = default;

std::string VsftpdServer::HostField() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

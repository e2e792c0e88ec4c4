#include "tests/support/ProftpdServer.h"

#include <filesystem>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#include "tests/support/LoopbackPort.h"
#include "tests/support/TestFiles.h"

namespace {

// Where scripts/setup unpacks Debian's proftpd-core and proftpd-mod-crypto.
constexpr const char* kUnpacked = "/opt/tolvark-tests/proftpd";
constexpr const char* kOpenssl = "/usr/bin/openssl";

// The server runs as root, as Debian's does, and its sessions as this
// account's user.
constexpr int kNobody = 65534;

void ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

void Replace(std::string& text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    if (at == std::string::npos)
        throw std::runtime_error("Debian's ProFTPD template has no \"" + from + "\"");
    text.replace(at, from.size(), to);
}

// Debian's proftpd.conf, with its own paths under `folder`.
std::string MainConfiguration(const std::string& folder, std::uint16_t port)
{
    std::string text = ReadFile(std::string(kUnpacked) + "/usr/share/proftpd/templates/proftpd.conf");
    Replace(text, "Include /etc/proftpd/modules.conf", "Include " + folder + "/modules.conf");
    Replace(text, "Include /etc/proftpd/conf.d/", "");
    Replace(text, "\nPort 21\n", "\nPort " + std::to_string(port) + "\n");
    // The package makes a system user "proftpd"; nobody stands for it.
    Replace(text, "\nUser proftpd\n", "\nUser nobody\n");
    ReplaceAll(text, "/var/log/proftpd/", folder + "/");
    ReplaceAll(text, "/var/run/proftpd/", folder + "/");
    return text;
}

// Debian's modules.conf, from the unpacked modules, with mod_tls loaded as
// tls.conf asks.
std::string ModulesConfiguration(bool tls)
{
    std::string text = ReadFile(std::string(kUnpacked) + "/usr/share/proftpd/templates/modules.conf");
    Replace(text, "ModulePath /usr/lib/proftpd", std::string("ModulePath ") + kUnpacked + "/usr/lib/proftpd");
    if (tls)
        Replace(text, "#LoadModule mod_tls.c", "LoadModule mod_tls.c");
    return text;
}

// What Debian's tls.conf suggests, with the test's certificate: an EC key,
// so the EC directives.
std::string TlsConfiguration(const std::string& folder, const ProftpdServerOptions& options)
{
    if (options.tlsCertificate.empty() || options.tlsKey.empty())
        return {};
    return "<IfModule mod_tls.c>\n"
           "TLSEngine on\n"
           "TLSLog " + folder + "/tls.log\n"
           "TLSProtocol " + (options.tlsProtocol.empty() ? "SSLv23" : options.tlsProtocol) + "\n"
           "TLSECCertificateFile " + options.tlsCertificate + "\n"
           "TLSECCertificateKeyFile " + options.tlsKey + "\n"
           "TLSOptions EnableDiags\n"
           "TLSVerifyClient off\n"
           "TLSRequired on\n"
           "</IfModule>\n";
}

// Only on loopback, files of the test's own, and one account in a file
// of its own, jailed in its home.
std::string TestConfiguration(const std::string& folder)
{
    return "DefaultAddress 127.0.0.1\n"
           "SocketBindTight on\n"
           "PidFile " + folder + "/proftpd.pid\n"
           "ScoreboardFile " + folder + "/proftpd.scoreboard\n"
           "DelayTable " + folder + "/proftpd.delay\n"
           "WtmpLog off\n"
           "AuthOrder mod_auth_file.c\n"
           "AuthUserFile " + folder + "/passwd\n"
           "AuthGroupFile " + folder + "/group\n"
           "RequireValidShell off\n"
           "DefaultRoot ~\n";
}

std::string PasswordHash(const std::string& password)
{
    const FinishedProgram hashed = RunProgram({kOpenssl, "passwd", "-6", "-salt", "tolvarktest", password});
    if (!hashed.Succeeded())
        throw std::runtime_error("openssl passwd failed: " + hashed.output);
    std::string hash = hashed.output;
    while (!hash.empty() && (hash.back() == '\n' || hash.back() == '\r'))
        hash.pop_back();
    if (hash.rfind("$6$", 0) != 0 || hash.find('\n') != std::string::npos)
        throw std::runtime_error("openssl passwd said: " + hash);
    return hash;
}

// ProFTPD refuses account files that others may read.
void WritePrivateFile(const std::string& path, const std::string& content)
{
    WriteFile(path, content);
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

} // namespace

ProftpdServer::ProftpdServer(const ProftpdServerOptions& options)
{
    const std::string program = std::string(kUnpacked) + "/usr/sbin/proftpd";
    if (::access(program.c_str(), X_OK) != 0)
        throw std::runtime_error(program + " is missing: scripts/setup unpacks it");
    if (::geteuid() != 0)
        throw std::runtime_error("ProFTPD runs as root, as on a host");
    m_folder = MakeTempFolder();
    m_root = m_folder + "/home";
    std::filesystem::create_directories(m_root);
    if (::chown(m_root.c_str(), kNobody, kNobody) != 0)
        throw std::runtime_error("cannot give " + m_root + " to nobody");
    // ProFTPD looks at the home as its user before it jails the session
    // there; the test's own folders let nobody else through.
    for (std::filesystem::path folder = m_folder; folder != folder.root_path(); folder = folder.parent_path())
        std::filesystem::permissions(folder, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    m_port = FreeLoopbackPort();

    const std::string nobody = std::to_string(kNobody);
    WritePrivateFile(m_folder + "/passwd",
                     m_user + ":" + PasswordHash(m_password) + ":" + nobody + ":" + nobody + "::" + m_root + ":/bin/sh\n");
    WritePrivateFile(m_folder + "/group", "nogroup:x:" + nobody + ":\n");
    const bool tls = !options.tlsCertificate.empty();
    WriteFile(m_folder + "/modules.conf", ModulesConfiguration(tls));
    const std::string configuration = m_folder + "/proftpd.conf";
    WriteFile(configuration, MainConfiguration(m_folder, m_port) + TestConfiguration(m_folder)
                                 + TlsConfiguration(m_folder, options));

    // In the foreground (-n), in a group of its own, so that stopping it
    // stops the sessions it forked too.
    const std::string errors = m_folder + "/proftpd.err";
    m_server.emplace(std::vector<std::string>{program, "-n", "-c", configuration},
                     ChildProgramOptions{.errors = errors, .ownGroup = true});
    WaitForGreeting(*m_server, m_port, "220", "ProFTPD", errors);
}

ProftpdServer::~ProftpdServer() = default;

std::string ProftpdServer::HostField() const
{
    return "127.0.0.1:" + std::to_string(m_port);
}

std::string ProftpdServer::TlsLog() const
{
    return ReadFile(m_folder + "/tls.log");
}

/*
 * Runs the Python SFTP test server as a child process, gives it a host key, and records that key's
 * public form and fingerprint for tests. The constructor makes a temporary folder for the login
 * directory, the event log and the error file. It creates an Ed25519 host key there unless the
 * options name one, then starts the script and blocks until the script prints its port. The query
 * methods reread the event log on each call. WaitForDisconnect takes one "disconnect" line from
 * the script's output.
 */
#include "tests/support/SftpServer.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

#include "tests/support/ServerReports.h"
#include "tests/support/TestFiles.h"

namespace {

// Debian's asyncssh is installed for the system's python only.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";

// Runs ssh-keygen to its end and returns what it printed.
std::string RunSshKeygen(std::vector<std::string> arguments, const std::string& errors)
{
    arguments.insert(arguments.begin(), kSshKeygen);
    // A failed run throws and points at the error file passed in.
    const FinishedProgram keygen = RunProgram(arguments, {.errors = errors});
    if (!keygen.Succeeded())
        throw std::runtime_error("ssh-keygen failed; see " + errors);
    return keygen.output;
}

std::vector<std::string> Words(const std::string& text)
{
    // Splits on any whitespace and drops empty pieces, so a trailing newline adds no word.
    std::istringstream stream(text);
    std::vector<std::string> words;
    std::string word;
    while (stream >> word)
        words.push_back(word);
    return words;
}

std::vector<std::string> ServerArguments(const SftpServerOptions& options, const std::string& root,
                                         const std::string& log, const std::string& user,
                                         const std::string& password, const std::string& hostKey)
{
    // Fixed arguments come first, then a bare flag for each boolean that is set and a flag with
    // its value for each number that is set. keepBytes and stallAfterBytes are optional and are
    // passed whenever set, even at 0. readLimit and closeDelayMs are left out at 0.
    std::vector<std::string> arguments = {kPython,      TOLVARK_SOURCE_DIR "/tests/support/sftp_server.py",
                                          "--address",  options.address,
                                          "--root",     root,
                                          "--log",      log,
                                          "--user",     user,
                                          "--password", password,
                                          "--host-key", hostKey};
    if (options.refuseRename)
        arguments.push_back("--refuse-rename");
    if (options.noPosixRename)
        arguments.push_back("--no-posix-rename");
    if (options.keepBytes)
        arguments.insert(arguments.end(), {"--keep-bytes", std::to_string(*options.keepBytes)});
    if (options.overwriteRename)
        arguments.push_back("--overwrite-rename");
    if (options.readLimit)
        arguments.insert(arguments.end(), {"--read-limit", std::to_string(options.readLimit)});
    if (options.stallAfterBytes)
        arguments.insert(arguments.end(), {"--stall-after-bytes", std::to_string(*options.stallAfterBytes)});
    if (options.closeDelayMs)
        arguments.insert(arguments.end(), {"--close-delay-ms", std::to_string(options.closeDelayMs)});
    if (options.stallRename)
        arguments.push_back("--stall-rename");
    return arguments;
}

bool IsIpv6(const std::string& address)
{
    return address.find(':') != std::string::npos;
}

} // namespace

SftpServer::SftpServer(SftpServerOptions options) : m_options(std::move(options))
{
    const std::string folder = MakeTempFolder();
    m_root = folder + "/root";
    m_log = folder + "/events.log";
    std::filesystem::create_directories(m_root);
    const std::string errors = folder + "/server.err";

    m_hostKeyFile = m_options.hostKeyFile;
    if (m_hostKeyFile.empty()) {
        m_hostKeyFile = folder + "/host_key";
        // The empty passphrase lets the key be read without a prompt.
        RunSshKeygen({"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", m_hostKeyFile}, errors);
    }
    // ssh-keygen -y prints the public key as its type, its base64 text and possibly a comment. -l
    // prints the bit count, the fingerprint, the comment and the type. Only the first two words of
    // the first output and the second word of the other are kept, for example "ssh-ed25519
    // AAAA..." and "SHA256:...".
    const std::vector<std::string> publicKey = Words(RunSshKeygen({"-y", "-f", m_hostKeyFile}, errors));
    const std::vector<std::string> listing = Words(RunSshKeygen({"-l", "-f", m_hostKeyFile}, errors));
    if (publicKey.size() < 2 || listing.size() < 2)
        throw std::runtime_error("ssh-keygen printed no key for " + m_hostKeyFile);
    m_publicKey = publicKey[0] + " " + publicKey[1];
    m_fingerprint = listing[1];

    m_server.emplace(ServerArguments(m_options, m_root, m_log, m_user, m_password, m_hostKeyFile),
                     ChildProgramOptions{.errors = errors});
    m_port = ReadPort(*m_server, "SFTP server", errors);
}

SftpServer::~SftpServer() = default;

void SftpServer::WaitForDisconnect()
{
    ReadDisconnect(*m_server, "SFTP server");
}

std::string SftpServer::HostField() const
{
    const std::string host = IsIpv6(m_options.address) ? "[" + m_options.address + "]" : m_options.address;
    return "sftp://" + host + ":" + std::to_string(m_port);
}

std::string SftpServer::KnownHostsLine() const
{
    // OpenSSH names a host on a port other than 22 as "[host]:port".
    const std::string host =
        m_port == 22 ? m_options.address : "[" + m_options.address + "]:" + std::to_string(m_port);
    return host + " " + m_publicKey;
}

std::vector<std::string> SftpServer::Events(const std::string& kind) const
{
    return ReadEvents(m_log, kind);
}

std::vector<std::string> SftpServer::Commands() const
{
    return Events("request");
}

std::vector<std::string> SftpServer::Writes() const
{
    return Events("write");
}

// Counts log lines, so each call rereads the whole log. Connections and logins are counted from
// separate event kinds.
int SftpServer::Connections() const
{
    return static_cast<int>(Events("connect").size());
}

int SftpServer::Logins() const
{
    return static_cast<int>(Events("login").size());
}

#include "tests/support/SftpServer.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/support/TestFiles.h"

namespace {

// Debian's asyncssh is installed for the system's python only.
constexpr const char* kPython = "/usr/bin/python3";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";

std::vector<char*> Argv(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// Starts a program with its output on a pipe and its errors in a file;
// returns its pid and sets `output` to the pipe's reading end.
int Start(const std::vector<std::string>& arguments, int errorFile, int& output)
{
    std::vector<char*> argv = Argv(arguments);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const int pid = ::fork();
    if (pid == 0) {
        // A server must not outlive a test program that crashed.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int nothing = ::open("/dev/null", O_RDONLY);
        if (nothing >= 0)
            ::dup2(nothing, STDIN_FILENO);
        ::dup2(pipeEnds[1], STDOUT_FILENO);
        if (errorFile >= 0)
            ::dup2(errorFile, STDERR_FILENO);
        // Nothing else of the test program, such as a client's socket, may
        // stay open in the server.
        ::close_range(3, ~0U, 0);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[1]);
    if (pid < 0) {
        ::close(pipeEnds[0]);
        throw std::runtime_error("fork failed");
    }
    output = pipeEnds[0];
    return pid;
}

// Runs ssh-keygen to its end and returns what it printed.
std::string RunSshKeygen(std::vector<std::string> arguments, const std::string& errors)
{
    arguments.insert(arguments.begin(), kSshKeygen);
    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int output = -1;
    int pid = -1;
    try {
        pid = Start(arguments, errorFile, output);
    } catch (...) {
        if (errorFile >= 0)
            ::close(errorFile);
        throw;
    }
    if (errorFile >= 0)
        ::close(errorFile);
    std::string printed;
    char buffer[4096];
    ssize_t size;
    while ((size = ::read(output, buffer, sizeof buffer)) > 0 || (size < 0 && errno == EINTR))
        if (size > 0)
            printed.append(buffer, static_cast<std::size_t>(size));
    ::close(output);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error("ssh-keygen failed; see " + errors);
    return printed;
}

std::vector<std::string> Words(const std::string& text)
{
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
    std::vector<std::string> arguments = {kPython,      TOLVARK_SOURCE_DIR "/tests/support/sftp_server.py",
                                          "--address",  options.address,
                                          "--root",     root,
                                          "--log",      log,
                                          "--user",     user,
                                          "--password", password,
                                          "--host-key", hostKey};
    if (options.refuseRename)
        arguments.push_back("--refuse-rename");
    if (options.overwriteRename)
        arguments.push_back("--overwrite-rename");
    if (options.readLimit)
        arguments.insert(arguments.end(), {"--read-limit", std::to_string(options.readLimit)});
    if (options.stallAfterBytes)
        arguments.insert(arguments.end(), {"--stall-after-bytes", std::to_string(*options.stallAfterBytes)});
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
        RunSshKeygen({"-q", "-t", "ed25519", "-N", "", "-C", "", "-f", m_hostKeyFile}, errors);
    }
    const std::vector<std::string> publicKey = Words(RunSshKeygen({"-y", "-f", m_hostKeyFile}, errors));
    const std::vector<std::string> listing = Words(RunSshKeygen({"-l", "-f", m_hostKeyFile}, errors));
    if (publicKey.size() < 2 || listing.size() < 2)
        throw std::runtime_error("ssh-keygen printed no key for " + m_hostKeyFile);
    m_publicKey = publicKey[0] + " " + publicKey[1];
    m_fingerprint = listing[1];

    const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    try {
        m_pid = Start(ServerArguments(m_options, m_root, m_log, m_user, m_password, m_hostKeyFile), errorFile,
                      m_output);
    } catch (...) {
        if (errorFile >= 0)
            ::close(errorFile);
        throw;
    }
    if (errorFile >= 0)
        ::close(errorFile);

    // The server prints its port once it listens.
    const std::string line = ReadLine();
    if (line.empty()) {
        Stop();
        throw std::runtime_error("the SFTP server did not start; see " + errors);
    }
    m_port = static_cast<std::uint16_t>(std::stoi(line));
}

SftpServer::~SftpServer()
{
    Stop();
}

void SftpServer::Stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    if (m_output >= 0) {
        ::close(m_output);
        m_output = -1;
    }
}

std::string SftpServer::ReadLine()
{
    std::string line;
    char c;
    while (::read(m_output, &c, 1) == 1 && c != '\n')
        line += c;
    return line;
}

void SftpServer::WaitForDisconnect()
{
    if (ReadLine() != "disconnect")
        throw std::runtime_error("the SFTP server ended");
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
    std::vector<std::string> events;
    std::ifstream log(m_log, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        const auto tab = line.find('\t');
        if (line.compare(0, tab, kind) == 0 && tab == kind.size())
            events.push_back(line.substr(tab + 1));
    }
    return events;
}

std::vector<std::string> SftpServer::Commands() const
{
    return Events("request");
}

std::vector<std::string> SftpServer::Writes() const
{
    return Events("write");
}

int SftpServer::Connections() const
{
    return static_cast<int>(Events("connect").size());
}

int SftpServer::Logins() const
{
    return static_cast<int>(Events("login").size());
}

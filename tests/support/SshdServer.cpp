/*
 * Test fixtures around OpenSSH's own tools: a root-run sshd on loopback that serves SFTP only, key
 * pairs from ssh-keygen, a prepared ~/.ssh, and a private ssh-agent. SshdServer builds a folder
 * under /run holding a host key, an empty authorized_keys and a configuration, then starts sshd in
 * the foreground and waits for its greeting. Keys let in through Authorize are appended to that
 * authorized_keys, so they can be added after sshd is up. Freeze stops the daemon and all its
 * descendants at once, and the destructor stops sshd before it removes the folder.
 */
#include "tests/support/SshdServer.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/LoopbackPort.h"
#include "tests/support/TestFiles.h"

namespace {

// Fixed paths, so starting them needs no PATH search.
constexpr const char* kSshd = "/usr/sbin/sshd";
constexpr const char* kSshKeygen = "/usr/bin/ssh-keygen";
constexpr const char* kSshAgent = "/usr/bin/ssh-agent";
constexpr const char* kSshAdd = "/usr/bin/ssh-add";
constexpr const char* kDebianConfiguration = "/etc/ssh/sshd_config";
// Folders for the servers, root's alone up to /.
constexpr const char* kServersFolder = "/run/tolvark-tests";

// Runs the command to the end and throws with everything it printed if it does not succeed.
void Run(const std::vector<std::string>& command, const ChildProgramOptions& options = {})
{
    const FinishedProgram finished = RunProgram(command, options);
    if (!finished.Succeeded())
        throw std::runtime_error(command.front() + " failed: " + finished.output);
}

// The first two fields of a public key line: type and key.
std::string TypeAndKey(const std::string& line)
{
    // For "ssh-ed25519 AAAA tolvark-test\n", the first space is at 11 and the second ends the
    // substring, which drops the comment.
    const auto first = line.find(' ');
    const auto second = line.find_first_of(" \n", first + 1);
    return line.substr(0, second);
}

std::string ServerFolder()
{
    namespace fs = std::filesystem;
    fs::create_directories(kServersFolder);
    // Mode 0755: only the owner, root, may write here, which sshd's check of the key file's
    // folders needs.
    fs::permissions(kServersFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                        fs::perms::others_read | fs::perms::others_exec);
    std::string pattern = std::string(kServersFolder) + "/sshd-XXXXXX";
    // mkdtemp swaps the six X's for unique characters and makes the folder with mode 0700.
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a folder in " + std::string(kServersFolder));
    return pattern;
}

} // namespace

SshKeyPair MakeSshKey(const std::string& file, const std::string& type, const std::string& passphrase)
{
    std::filesystem::remove(file);
    std::filesystem::remove(file + ".pub");
    // The old files are removed first so ssh-keygen never stops to ask whether to overwrite them.
    Run({kSshKeygen, "-q", "-t", type, "-N", passphrase, "-C", "tolvark-test", "-f", file});
    return {file, ReadFile(file + ".pub")};
}

SshdServer::SshdServer()
{
    if (::access(kSshd, X_OK) != 0)
        throw std::runtime_error(std::string(kSshd) + " is missing (Debian package openssh-server)");
    if (::geteuid() != 0)
        throw std::runtime_error("sshd takes logins of other users as root only");
    m_folder = ServerFolder();
    m_root = m_folder + "/site";
    std::filesystem::create_directories(m_root);
    m_hostKey = m_folder + "/host_key";
    // A host key with no passphrase, so sshd can load it unattended.
    Run({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-f", m_hostKey});
    // Empty, so no key logs in until Authorize adds one.
    WriteFile(m_folder + "/authorized_keys", "");
    // sshd's privilege separation folder, which its service would make.
    std::filesystem::create_directories("/run/sshd");
    m_port = FreeLoopbackPort();
    // sshd takes the first value it reads for a keyword: the test's go
    // before Debian's.
    const std::string configuration = m_folder + "/sshd_config";
    WriteFile(configuration, "Port " + std::to_string(m_port) + "\n"
                             "ListenAddress 127.0.0.1\n"
                             "HostKey " + m_hostKey + "\n"
                             "PidFile " + m_folder + "/sshd.pid\n"
                             "AuthorizedKeysFile " + m_folder + "/authorized_keys\n"
                             "PasswordAuthentication no\n"
                             "ForceCommand internal-sftp -d " + m_root + "\n"
                             + ReadFile(kDebianConfiguration));
    const std::string errors = m_folder + "/sshd.log";
    // -D: in the foreground, a child of the test; -e: its log to stderr.
    m_server.emplace(std::vector<std::string>{kSshd, "-D", "-e", "-f", configuration},
                     ChildProgramOptions{.errors = errors, .ownGroup = true});
    // Returns only once a connection to the port reads a line starting "SSH-".
    WaitForGreeting(*m_server, m_port, "SSH-", "sshd", errors);
}

SshdServer::~SshdServer()
{
    // sshd is stopped before its folder goes, so it never runs without its configuration or keys.
    m_server.reset();
    // The error code keeps a failing removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(m_folder, ignored);
}

void SshdServer::Authorize(const SshKeyPair& key)
{
    // Appends rather than replaces, so every key authorized so far still logs in; the line
    // ssh-keygen wrote ends in a newline, which keeps the keys on separate lines.
    WriteFile(m_folder + "/authorized_keys", ReadFile(m_folder + "/authorized_keys") + key.publicKeyLine);
}

std::string SshdServer::HostField() const
{
    return "sftp://127.0.0.1:" + std::to_string(m_port);
}

std::string SshdServer::KnownHostsLine() const
{
    // OpenSSH writes a host on a port other than 22 as "[host]:port", and TypeAndKey leaves out
    // the key's comment.
    return "[127.0.0.1]:" + std::to_string(m_port) + " " + TypeAndKey(ReadFile(m_hostKey + ".pub"));
}

// sshd puts each login in a session of its own: its processes are found
// by their parents.
void SshdServer::Freeze()
{
    std::vector<pid_t> family{m_server->Pid()};
    // A process can come before its parent in /proc, so the scan is repeated until a pass adds no
    // pid.
    for (std::size_t known = 0; known != family.size();) {
        known = family.size();
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos)
                continue;
            const pid_t pid = std::stoi(name);
            std::string stat;
            try {
                stat = ReadFile(entry.path().string() + "/stat");
            } catch (const std::runtime_error&) {
                continue; // ended meanwhile
            }
            // "pid (name) state ppid ...": the name may hold anything.
            const pid_t parent = std::atoi(stat.c_str() + stat.rfind(')') + 4);
            if (std::find(family.begin(), family.end(), parent) != family.end() &&
                std::find(family.begin(), family.end(), pid) == family.end())
                family.push_back(pid);
        }
    }
    for (const pid_t pid : family)
        ::kill(pid, SIGSTOP);
}

std::string SshdServer::Log() const
{
    return ReadFile(m_folder + "/sshd.log");
}

std::string LogInWithAHomeKey(SshdServer& server, const std::string& passphrase)
{
    const std::string home = std::getenv("HOME");
    std::filesystem::create_directories(home + "/.ssh");
    // Replaces any known_hosts, so this server's key is the only one known.
    WriteFile(home + "/.ssh/known_hosts", server.KnownHostsLine() + "\n");
    const std::string keyFile = home + "/.ssh/id_ed25519";
    server.Authorize(MakeSshKey(keyFile, "ed25519", passphrase));
    ::unsetenv("SSH_AUTH_SOCK");
    return keyFile;
}

SshAgent::SshAgent()
{
    m_socket = MakeTempFolder() + "/agent.sock";
    // -D: in the foreground, a child of the test.
    m_agent.emplace(std::vector<std::string>{kSshAgent, "-D", "-a", m_socket}, ChildProgramOptions{});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for up to ten seconds and throws sooner if the agent exits.
    while (!std::filesystem::exists(m_socket)) {
        if (m_agent->HasEnded() || std::chrono::steady_clock::now() > deadline)
            throw std::runtime_error("ssh-agent did not start");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

SshAgent::~SshAgent() = default;

void SshAgent::Add(const SshKeyPair& key)
{
    // ssh-add finds the agent only through SSH_AUTH_SOCK, given here instead of taken from the
    // test's environment.
    Run({kSshAdd, "-q", key.privateKeyFile}, {.environment = {"SSH_AUTH_SOCK=" + m_socket}});
}

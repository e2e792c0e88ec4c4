#include "tests/support/ChildProgram.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Makes `from` the child's descriptor `to`. dup2 onto itself would leave
// close-on-exec set, so that one is cleared instead.
void Redirect(int from, int to)
{
    if (from == to)
        ::fcntl(to, F_SETFD, 0);
    else
        ::dup2(from, to);
}

void Close(int& descriptor)
{
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

} // namespace

ChildProgram::ChildProgram(const std::vector<std::string>& arguments, const ChildProgramOptions& options)
    : m_ownGroup(options.ownGroup)
{
    if (arguments.empty())
        throw std::invalid_argument("no program to start");
    // Everything the child needs is made here: after fork it may not
    // allocate.
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('=') + 1);
        if (std::none_of(options.environment.begin(), options.environment.end(),
                         [&](const std::string& set) { return set.rfind(name, 0) == 0; }))
            environment.push_back(text);
    }
    environment.insert(environment.end(), options.environment.begin(), options.environment.end());
    std::vector<char*> envp;
    for (const std::string& entry : environment)
        envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
    const char* folder = options.folder.empty() ? nullptr : options.folder.c_str();
    const bool errorsOnPipe = options.errors.empty();

    int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened leaves the errors on the test's own
    // standard error, where they are still seen.
    int errors = errorsOnPipe
                   ? -1
                   : ::open(options.errors.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    int pipeEnds[2];
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0) {
        Close(nothing);
        Close(errors);
        throw std::runtime_error("pipe failed");
    }

    const pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        if (m_ownGroup)
            ::setpgid(0, 0);
        // A server must not outlive a test program that crashed, not even
        // one that died before this line.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        if (nothing >= 0)
            Redirect(nothing, STDIN_FILENO);
        Redirect(pipeEnds[1], STDOUT_FILENO);
        if (errorsOnPipe)
            Redirect(pipeEnds[1], STDERR_FILENO);
        else if (errors >= 0)
            Redirect(errors, STDERR_FILENO);
        // Nothing else of the test program, such as a client's socket, may
        // stay open in the server: the server's close would not end it.
        ::close_range(3, ~0U, 0);
        if (folder && ::chdir(folder) != 0)
            ::_exit(126);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // Set from both sides, so that it is in place before either goes on.
    if (m_pid > 0 && m_ownGroup)
        ::setpgid(m_pid, m_pid);
    Close(nothing);
    Close(errors);
    ::close(pipeEnds[1]);
    m_output = pipeEnds[0];
    if (m_pid < 0) {
        Close(m_output);
        throw std::runtime_error("fork failed");
    }
}

ChildProgram::~ChildProgram()
{
    Kill();
    Close(m_output);
}

void ChildProgram::Kill()
{
    if (m_pid <= 0)
        return;
    ::kill(m_ownGroup ? -m_pid : m_pid, SIGKILL);
    Wait();
}

std::string ChildProgram::ReadLine()
{
    std::string line;
    char c;
    for (;;) {
        const ssize_t got = ::read(m_output, &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got != 1 || c == '\n')
            return line;
        line += c;
    }
}

std::string ChildProgram::ReadToEnd()
{
    std::string output;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(m_output, buffer, sizeof buffer);
        if (got > 0)
            output.append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            return output;
    }
}

int ChildProgram::Wait()
{
    if (m_pid > 0) {
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
    }
    return m_status;
}

bool ChildProgram::HasEnded()
{
    if (m_pid > 0 && ::waitpid(m_pid, &m_status, WNOHANG) == m_pid)
        m_pid = -1;
    return m_pid <= 0;
}

bool FinishedProgram::Succeeded() const
{
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

FinishedProgram RunProgram(const std::vector<std::string>& arguments, const ChildProgramOptions& options)
{
    ChildProgram program(arguments, options);
    FinishedProgram finished;
    finished.output = program.ReadToEnd();
    finished.status = program.Wait();
    return finished;
}

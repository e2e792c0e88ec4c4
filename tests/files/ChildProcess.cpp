/*
 * Test helpers for work in child processes. StartChild forks and runs a body whose return value
 * becomes the exit code. WaitForChild and RunChildWithin collect that code, the latter killing a
 * child that overruns its time. CSignalPipe passes single bytes between processes through a pipe
 * made before the fork, and FolderEntries lists a folder's names in sorted order.
 */
#include "tests/files/ChildProcess.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

pid_t StartChild(const std::function<int()>& body)
{
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0)
        throw std::runtime_error("cannot fork");
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit(127);
        // A body that throws leaves 126. _exit skips the exit handlers and buffered output of the
        // forked copy.
        int code = 126;
        try {
            code = body();
        } catch (...) {
        }
        ::_exit(code);
    }
    return pid;
}

int WaitForChild(pid_t pid)
{
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // Gives the exit code, or 128 plus the signal (SIGKILL gives 137), or -1 when waitpid fails.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::optional<int> RunChildWithin(double seconds, const std::function<int()>& body)
{
    const pid_t pid = StartChild(body);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
        int status = 0;
        // The child is polled every 5 ms until it ends or the deadline passes.
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            // Reaping after the kill leaves no zombie behind.
            WaitForChild(pid);
            return std::nullopt;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

CSignalPipe::CSignalPipe()
{
    int fds[2];
    if (::pipe(fds) != 0)
        throw std::runtime_error("cannot make a pipe");
    m_read = fds[0];
    m_write = fds[1];
}

CSignalPipe::~CSignalPipe()
{
    ::close(m_read);
    ::close(m_write);
}

void CSignalPipe::Send(char c)
{
    while (::write(m_write, &c, 1) < 0 && errno == EINTR) {
    }
}

char CSignalPipe::Receive(double seconds)
{
    pollfd p{m_read, POLLIN, 0};
    // The timeout is truncated to whole milliseconds. A timeout or error returns 0, which cannot
    // be told apart from a '\0' that was sent.
    if (::poll(&p, 1, static_cast<int>(seconds * 1000)) <= 0)
        return 0;
    char c = 0;
    return ::read(m_read, &c, 1) == 1 ? c : 0;
}

std::string FolderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Sorting makes the result independent of directory order, for example "a b".
    std::sort(names.begin(), names.end());
    std::string all;
    for (const std::string& name : names)
        all += (all.empty() ? "" : " ") + name;
    return all;
}

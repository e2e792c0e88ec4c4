#pragma once

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// Runs body in a child process, which ends with its return value and runs
// nothing of this process's at exit. The child dies with this process.
pid_t StartChild(const std::function<int()>& body);
// The child's exit code, or 128 + the signal that ended it.
int WaitForChild(pid_t pid);
// The child's exit code, or nothing when it did not end within the time
// (it is then killed).
std::optional<int> RunChildWithin(double seconds, const std::function<int()>& body);

// A one-way channel between this process and a child, for "ready" and "go".
class CSignalPipe {
public:
    CSignalPipe();
    ~CSignalPipe();
    CSignalPipe(const CSignalPipe&) = delete;
    CSignalPipe& operator=(const CSignalPipe&) = delete;
    void Send(char c = '.');
    // The next character; 0 at the end or after seconds without one.
    char Receive(double seconds = 30);

private:
    int m_read;
    int m_write;
};

// The entries of a folder, by name, sorted.
std::string FolderEntries(const std::string& folder);

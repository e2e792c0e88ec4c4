#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// Where a child program's errors go and how it runs; the defaults suit a
// tool run to its end whose errors belong with its output.
struct ChildProgramOptions {
    // Its standard error is appended to this file, which it makes if
    // missing; empty, and standard error joins standard output on the pipe.
    std::string errors{};
    // The folder it runs in; empty for the test program's own.
    std::string folder{};
    // In a process group of its own, so that ending it ends whatever it
    // forked as well.
    bool ownGroup = false;
    // "NAME=value" entries set in its environment, over the test
    // program's own.
    std::vector<std::string> environment{};
};

// A program a test starts: tests/support's servers, and the tools that make
// their keys. Its standard input is /dev/null and its standard output a
// pipe that ReadLine() and ReadToEnd() read. It gets nothing else of the
// test program but its environment, and is killed when the test program dies, crashed or not.
// The destructor kills it, if it has not ended, and reaps it.
class ChildProgram {
public:
    // Starts arguments[0], an absolute path, with the rest as its
    // arguments. The path is not looked up in PATH: between fork and exec a
    // program with threads may do only what is safe there. Throws
    // std::runtime_error if it cannot fork; a program that cannot be run
    // ends at once with status 127.
    explicit ChildProgram(const std::vector<std::string>& arguments, const ChildProgramOptions& options = {});
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    // The next line it prints, without the newline; waits for it. Empty
    // once its output has ended, as for an empty line.
    std::string ReadLine();
    // All it prints from here until its output ends.
    std::string ReadToEnd();
    // Waits until it has ended, and returns its status as waitpid() gives it.
    int Wait();
    // Whether it has ended, without waiting for it.
    bool HasEnded();
    pid_t Pid() const { return m_pid; }

private:
    void Kill();

    pid_t m_pid = -1;
    bool m_ownGroup = false;
    int m_output = -1;
    int m_status = 0;
};

// A program run to its end: what it printed, and how it ended.
struct FinishedProgram {
    std::string output;
    int status = 0; // as waitpid() gives it
    // Ended with status 0.
    bool Succeeded() const;
};

// Runs a program, as ChildProgram starts it, until it ends.
FinishedProgram RunProgram(const std::vector<std::string>& arguments, const ChildProgramOptions& options = {});

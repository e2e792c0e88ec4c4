/*
 * Mounts a tmpfs that only a forked helper process can see, and lets this process reach it through
 * the helper's root. The helper unshares its mount namespace, makes every mount in it private,
 * mounts the tmpfs, and reports an errno over the replies pipe. After that it serves one-byte
 * commands from the commands pipe, answering each with an errno. The constructor waits for that
 * first reply before setting m_path. Closing the command end makes the helper's read return 0 so
 * it exits; the destructor must do that before it waits.
 */
#include "tests/files/PrivateMount.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <cstring>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void Reply(int fd, int error)
{
    // Retries only when a signal interrupts the write; the parent reads exactly sizeof(int) bytes.
    while (::write(fd, &error, sizeof error) < 0 && errno == EINTR) {
    }
}

// In the helper: only system calls between fork and _exit.
[[noreturn]] void Serve(const char* folder, const char* options, int commands, int replies)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Making / recursively private first keeps the tmpfs mount from propagating through shared
    // mounts into other namespaces.
    if (::unshare(CLONE_NEWNS) != 0
        || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", folder, "tmpfs", MS_NOSUID | MS_NODEV, options) != 0) {
        // The parent reads 0 as success, so a failure with an unset errno becomes EINVAL.
        Reply(replies, errno ? errno : EINVAL);
        ::_exit(1);
    }
    Reply(replies, 0);
    char command = 0;
    while (::read(commands, &command, 1) == 1) {
        if (command == 'r') {
            // A bind remount changes only the per-mount flags and clears any not given, so NOSUID
            // and NODEV are repeated.
            const int rc = ::mount(nullptr, folder, nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY | MS_NOSUID | MS_NODEV,
                                   nullptr);
            Reply(replies, rc == 0 ? 0 : errno);
        }
    }
    ::_exit(0);
}

} // namespace

CPrivateTmpfs::CPrivateTmpfs(const std::string& folder, const std::string& options)
{
    if (::geteuid() != 0) {
        m_failure = "mounting a file system needs root";
        return;
    }
    int commands[2], replies[2];
    if (::pipe2(commands, O_CLOEXEC) != 0 || ::pipe2(replies, O_CLOEXEC) != 0) {
        m_failure = "cannot make a pipe";
        return;
    }
    // In the helper, Serve never returns, so everything below runs only in this process.
    m_helper = ::fork();
    if (m_helper == 0) {
        ::close(commands[1]);
        ::close(replies[0]);
        Serve(folder.c_str(), options.c_str(), commands[0], replies[1]);
    }
    ::close(commands[0]);
    ::close(replies[1]);
    // The ends are kept even when fork failed, so the destructor still closes them.
    m_commands = commands[1];
    m_replies = replies[0];
    if (m_helper < 0) {
        m_failure = "cannot fork";
        return;
    }
    // EIO remains when the read comes up short, such as 0 bytes when the helper dies before
    // replying.
    int error = EIO;
    if (::read(m_replies, &error, sizeof error) != sizeof error || error != 0) {
        m_failure = "cannot mount a tmpfs in a private mount namespace: " + std::string(std::strerror(error));
        return;
    }
    // For example, helper 4242 and folder /srv give /proc/4242/root/srv.
    m_path = "/proc/" + std::to_string(m_helper) + "/root" + folder;
}

CPrivateTmpfs::~CPrivateTmpfs()
{
    if (m_commands >= 0)
        ::close(m_commands); // the helper's end of the file ends it
    // Waiting comes after closing the command end; otherwise the helper stays blocked in read and
    // waitpid never returns.
    if (m_helper > 0) {
        int status = 0;
        while (::waitpid(m_helper, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (m_replies >= 0)
        ::close(m_replies);
}

int CPrivateTmpfs::Ask(char command)
{
    if (!m_failure.empty())
        return EINVAL;
    int error = EIO;
    // A broken pipe or short reply, as when the helper has gone, gives EIO.
    if (::write(m_commands, &command, 1) != 1 || ::read(m_replies, &error, sizeof error) != sizeof error)
        return EIO;
    return error;
}

bool CPrivateTmpfs::MakeReadOnly()
{
    return Ask('r') == 0;
}

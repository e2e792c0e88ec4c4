#include "framework/files/StateLock.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// What the holder wrote: "<pid> <program>".
std::string ReadHolder(int fd)
{
    char text[256] = {};
    // At most 255 bytes are read, so the buffer stays terminated; a failed or empty read gives an
    // empty text and so "another process".
    const ssize_t n = ::pread(fd, text, sizeof text - 1, 0);
    std::string holder(text, n > 0 ? static_cast<std::size_t>(n) : 0);
    while (!holder.empty() && (holder.back() == '\n' || holder.back() == '\0'))
        holder.pop_back();
    const std::string::size_type space = holder.find(' ');
    if (holder.empty() || space == std::string::npos)
        return "another process";
    return "process " + holder.substr(0, space) + " (" + holder.substr(space + 1) + ")";
}

} // namespace

CStateLock::CStateLock(const std::string& file, const std::string& program) : m_path(file + ".lock")
{
    m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (m_fd < 0) {
        m_holder = std::string("its lock file cannot be opened: ") + std::strerror(errno);
        return;
    }
    // EINTR retries; EWOULDBLOCK means another process holds the lock, so the name it wrote is
    // read.
    while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        m_holder = errno == EWOULDBLOCK ? ReadHolder(m_fd)
                                        : std::string("its lock file cannot be locked: ") + std::strerror(errno);
        return;
    }
    // A failed write costs only the holder's name in another's refusal.
    const std::string holder = std::to_string(::getpid()) + " " + program + "\n";
    // Truncating first keeps a longer earlier name from trailing after the new one.
    [[maybe_unused]] const bool named = ::ftruncate(m_fd, 0) == 0 &&
                                        ::pwrite(m_fd, holder.data(), holder.size(), 0) == static_cast<ssize_t>(holder.size());
}

CStateLock::~CStateLock()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

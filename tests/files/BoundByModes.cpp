/*
 * Test helpers for folders that must be refused. They run a body on a thread without the
 * capabilities that let root bypass folder modes, check whether opening a folder is refused, and
 * give changed folders back a usable mode.
 */
#include "tests/files/BoundByModes.h"

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

bool RunBoundByModes(const std::function<void()>& body)
{
    bool dropped = false;
    std::thread thread([&] {
        // Version 3 with pid 0 addresses this thread; the data holds two 32-bit words per set.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
        if (::syscall(SYS_capget, &header, data) != 0)
            return;
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            data[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        if (::syscall(SYS_capset, &header, data) != 0)
            return;
        dropped = true;
        body();
    });
    thread.join();
    // The join comes before reading dropped, which the thread wrote.
    return dropped;
}

bool IsRefused(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    // Any error other than EACCES, such as a missing folder, gives false.
    return errno == EACCES;
}

CFolderModes::~CFolderModes()
{
    for (const std::string& folder : m_folders)
        ::chmod(folder.c_str(), 0755);
}

void CFolderModes::Set(const std::string& folder, mode_t mode)
{
    if (::chmod(folder.c_str(), mode) != 0)
        throw std::runtime_error("cannot change the mode of " + folder);
    // A folder is recorded only once its mode has changed.
    m_folders.push_back(folder);
}

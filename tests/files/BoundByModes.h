#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs body on a thread of its own without the capabilities with which
// root reads and searches any folder, so that a folder's mode holds for
// root as for anyone else. Linux keeps capabilities per thread: the rest of
// the test run keeps them. False, without running body, when they could
// not be dropped.
bool RunBoundByModes(const std::function<void()>& body);

// Whether this thread is refused the folder, as a scan would be.
bool IsRefused(const std::string& folder);

// Folders made unreadable for one test, given their mode back at its end so
// that the run's temporary folder can be removed.
class CFolderModes {
public:
    CFolderModes() = default;
    CFolderModes(const CFolderModes&) = delete;
    CFolderModes& operator=(const CFolderModes&) = delete;
    ~CFolderModes();
    void Set(const std::string& folder, mode_t mode);

private:
    std::vector<std::string> m_folders;
};

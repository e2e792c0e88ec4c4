#include "framework/files/HomeFolder.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

// getpwuid_r: the password database's own buffer of getpwuid would be
// shared by the threads that ask at once (the connections of a run).
std::string HomeFolder()
{
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    passwd entry{};
    passwd* found = nullptr;
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_dir &&
        *found->pw_dir)
        return found->pw_dir;
    return "/";
}

/*
 * Returns the state folder, creating it if missing: $XDG_STATE_HOME when it is an absolute path,
 * else ~/.local/state.
 */
#include "framework/files/StateDirectory.h"

#include <cstdlib>
#include <filesystem>

#include "framework/files/HomeFolder.h"

std::string GetStateDirectory()
{
    std::string dir;
    if (const char* xdg = std::getenv("XDG_STATE_HOME"); xdg && xdg[0] == '/')
        dir = xdg;
    else
        dir = HomeFolder() + "/.local/state";
    // A folder that cannot be made is not reported, and the path is returned all the same.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    return dir;
}

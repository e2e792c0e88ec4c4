#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

// A folder of this process's own for a fuzz target's files, in memory
// where possible (every input writes some), made at the first call and
// removed at exit; `name` tells the targets' folders apart.
inline const std::string& FuzzScratchFolder(const char* name)
{
    static const std::string folder = [name] {
        const std::filesystem::path base = std::filesystem::is_directory("/dev/shm")
                                               ? std::filesystem::path("/dev/shm")
                                               : std::filesystem::temp_directory_path();
        const std::string dir = base / (std::string("tolvark-") + name + "-fuzz-" + std::to_string(::getpid()));
        // Made before the handler is registered, so that it is still
        // there when the handler runs.
        static const std::string removeAtExit = dir;
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(removeAtExit, ignored);
        });
        return dir;
    }();
    return folder;
}

// An invariant that does not hold: says which, for the crash report.
inline void Require(bool holds, const char* what)
{
    if (!holds) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

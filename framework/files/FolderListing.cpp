#include "framework/files/FolderListing.h"

#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>

int FolderListingError(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return errno;
    // A folder that may be read but not searched lists its names, yet none
    // of its files can be looked at.
    struct stat st {};
    const int error = ::fstatat(::dirfd(dir), ".", &st, 0) == 0 ? 0 : errno;
    ::closedir(dir);
    return error;
}

#pragma once

#include <string>

// 0 when the folder can be listed and its files looked at, else why not,
// as an errno value: ENOENT for one that is not there, ENOTDIR for a file,
// EACCES for one that may not be read or searched.
int FolderListingError(const std::string& folder);

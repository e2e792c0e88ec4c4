#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tracker/FileEntry.h"

// The names of a list, sorted: a folder lists its files in an order of
// its own.
inline std::vector<std::string> SortedNames(const FileEntryArray& entries)
{
    std::vector<std::string> names;
    for (const FileEntry& entry : entries)
        names.push_back(entry.m_strName);
    std::sort(names.begin(), names.end());
    return names;
}

// The names in a folder, sorted.
inline std::vector<std::string> NamesInFolder(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "framework/files/FolderTree.h"
#include "tracker/ChangeTracker.h"

// A walk of the real folder in which the named files come first, in the
// order given, and the others after them in the file system's order: for a
// test that needs files at the head of the send list, in a given order,
// whatever order the folder lists in.
inline CChangeTracker::FolderWalk ListedFirst(std::vector<std::string> names)
{
    return [names = std::move(names)](const std::string& root, const FolderTreeVisitor& visitor) {
        struct Found {
            std::string path;
            FolderTreeFile file;
        };
        std::vector<Found> found;
        FolderTreeVisitor collecting = visitor;
        collecting.onFile = [&](const FolderTreeFile& file) { found.push_back({std::string(file.path), file}); };
        const bool listed = ListFolderTree(root, collecting);
        const auto rank = [&](const Found& f) {
            return static_cast<std::size_t>(std::find(names.begin(), names.end(), f.path) - names.begin());
        };
        std::stable_sort(found.begin(), found.end(), [&](const Found& a, const Found& b) { return rank(a) < rank(b); });
        for (Found& f : found) {
            f.file.path = f.path;
            visitor.onFile(f.file);
        }
        return listed;
    };
}

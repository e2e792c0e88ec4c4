#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

// One file found below the root of a walk.
struct FolderTreeFile {
    std::string_view path;          // from the root, "/" between folders; valid during the callback only
    std::uint64_t size;
    std::int64_t lastWriteTime;     // whole seconds since 1970 UTC
    std::uint32_t lastWriteNs;      // and the nanoseconds past it
};

// What a walk tells its caller, and what it asks. Every folder path is
// relative to the root in the form of FolderTreeFile::path; the root
// itself is "".
struct FolderTreeVisitor {
    // Asked right before a folder below the root is opened; false leaves
    // the folder and everything below it unread. Left empty, every folder
    // is entered.
    std::function<bool(std::string_view folder)> enterFolder;
    std::function<void(const FolderTreeFile& file)> onFile;
    // A folder that could not be opened, or was read only in part (its
    // listing broke off, or it lists entries that cannot be looked at, as
    // when it may be listed but not searched), with the errno value. The
    // files reported from it are right; whether it holds others is
    // unknown. Its subfolders that could be listed are still walked. A
    // folder that vanished before it could be opened is not reported
    // here: it simply has no files.
    std::function<void(std::string_view folder, int error)> onUnreadableFolder;
};

// Walks the whole tree below root, reporting every regular file: a link
// to a file counts as that file (wherever the file is), while FIFOs,
// sockets, devices and broken links are left out. Links to folders are never followed, so the
// walk neither loops nor leaves the tree; a folder reached a second time
// through a bind mount is reported as unreadable with ELOOP. The root
// itself may be a link.
//
// Order: depth first. A folder's files all come together, in the order the
// file system lists them, before any of its subfolders is entered; then
// its subfolders are walked one after another in listing order, each to
// its end before the next one is asked about. enterFolder for a folder
// therefore comes right before that folder's files.
//
// Returns false only when the root cannot be opened; that is reported to
// onUnreadableFolder unless the root does not exist or is not a folder.
bool ListFolderTree(const std::string& root, const FolderTreeVisitor& visitor);

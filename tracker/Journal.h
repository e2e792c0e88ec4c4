#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framework/files/File.h"
#include "tracker/FileEntry.h"

// A record of files in a file of its own: a start naming the page folder,
// then one entry per file, each with its length and a checksum, so that an
// entry cut short by a killed process, and whatever follows it, counts for
// nothing. An entry may carry the nanoseconds of the file's last write,
// for a record that whole seconds cannot tell from a rewrite.
//
// Two files beside the state file take this form: "<state file>.journal",
// appended to with each file recorded since the state file was last
// written whole, so that recording a file costs the same however large
// the record has grown; and "<state file>.times", written whole with the
// state file, holding the nanoseconds the state file's layout has no room
// for.
class CJournal {
public:
    struct Entry {
        FileEntry file;
        std::optional<std::uint32_t> lastWriteNs;
    };

    explicit CJournal(std::string path) : m_path(std::move(path)) {}

    // Appends the entry, starting the file with the folder when it is new.
    // Throws CFileException.
    void Append(const std::string& folder, const Entry& entry);
    // Writes the file whole, replacing what was there once it is; removes
    // it when there are no entries. Throws CFileException.
    void WriteWhole(const std::string& folder, const std::vector<Entry>& entries);
    // Whether this object has appended since it was made or last removed.
    bool Written() const { return m_file.has_value(); }
    // The file goes, folded or not for this folder.
    void Remove();

    // The folder and the whole entries, in order; nothing when there is no
    // such file or its start is damaged.
    struct Contents {
        std::string folder;
        std::vector<Entry> entries;
    };
    std::optional<Contents> Read() const;
    bool Exists() const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::optional<CAppendFile> m_file;
};

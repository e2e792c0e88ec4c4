#pragma once

#include <optional>
#include <string>
#include <vector>

#include "framework/files/File.h"
#include "tracker/FileEntry.h"

// The files recorded since the state file was last written whole: an
// append-only file beside it, "<state file>.journal", one entry per file,
// so that recording a file costs the same however large the record has
// grown. It starts with the page folder it belongs to; each entry carries
// its length and a checksum, so that an entry cut short by a killed
// process, and whatever follows it, counts for nothing.
class CJournal {
public:
    explicit CJournal(std::string stateFile) : m_path(std::move(stateFile) + ".journal") {}

    // Appends the entry, starting the journal with the folder when it is
    // new. Throws CFileException.
    void Append(const std::string& folder, const FileEntry& entry);
    // Whether this object has written to the journal since it was made or
    // last removed.
    bool Written() const { return m_file.has_value(); }
    // The journal goes, folded or not for this folder.
    void Remove();

    // The folder the journal belongs to and its whole entries, in order;
    // nothing when there is no journal or its start is damaged.
    struct Contents {
        std::string folder;
        std::vector<FileEntry> entries;
    };
    std::optional<Contents> Read() const;
    bool Exists() const;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    std::optional<CAppendFile> m_file;
};

#pragma once

#include <string>
#include <vector>

#include "tracker/FileEntry.h"

class CChangeTracker;

// What a summary tells of a scan.
struct ScanOutcome {
    const FileEntryArray& toSend;
    const FileEntryArray& toDelete;
    const std::vector<std::string>& problems;
};

// The text of the summary box: a header line with the folder, the number
// of files to send and their bytes, the scan's warnings, then the files to
// send with their sizes, then the files to delete. Lines end in CR LF; a
// tab stands between a name and its size.
std::string FormatChangeSummary(const std::string& pageFolder, const ScanOutcome& scan);
// Of the tracker's last scan.
std::string FormatChangeSummary(const std::string& pageFolder, const CChangeTracker& tracker);

#include "ui/ChangeSummary.h"

#include "framework/files/TextConversion.h"
#include "tracker/ChangeTracker.h"

// Sizes and the total are 32-bit counts; they are shown unsigned, so a
// total past 2 GiB never reads as a negative number of bytes. What the
// scan could not do follows the header, a warning a line, where it is seen
// first and read whole. A name
// may hold any byte: its control characters are escaped, so that a line
// feed never splits its line, nor an escape sequence reaches a terminal.
std::string FormatChangeSummary(const std::string& pageFolder, const ScanOutcome& scan)
{
    const auto total = static_cast<std::uint32_t>(TotalSendBytes(scan.toSend));
    std::string text = "Folder " + pageFolder + " " + std::to_string(scan.toSend.size()) + " files to send (" +
                       std::to_string(total) + " bytes)";
    text += "\r\n";
    for (const std::string& problem : scan.problems)
        text.append("Warning: ").append(problem).append("\r\n");
    if (!scan.toSend.empty()) {
        text += "Files to send:\r\n\r\n";
        for (const FileEntry& entry : scan.toSend)
            text.append(PrintableName(entry.m_strName)).append("\t").append(std::to_string(entry.m_dwSize)).append("\r\n");
    }
    if (!scan.toDelete.empty()) {
        text += "\r\nFiles to delete:\r\n";
        for (const FileEntry& entry : scan.toDelete)
            text.append(PrintableName(entry.m_strName)).append("\r\n");
    }
    return text;
}

std::string FormatChangeSummary(const std::string& pageFolder, const CChangeTracker& tracker)
{
    return FormatChangeSummary(pageFolder, {tracker.ToSend(), tracker.ToDelete(), tracker.ScanProblems()});
}

/*
 * Appends one text block per upload run to a per-user log under the state directory. Block renders
 * the report as "key value" lines, passing host, file names and error through PrintableName.
 * AppendToRunLog makes the folder, moves a log at or past the size limit to ".1", appends the
 * block and ignores each failure it meets.
 */
#include "upload/RunLog.h"

#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/files/StateDirectory.h"
#include "framework/files/TextConversion.h"

namespace {

// A log of 1000000 bytes or more is moved aside before the next block is written.
constexpr std::uintmax_t kRotateAt = 1000 * 1000;

std::string IsoTime(std::int64_t seconds)
{
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    char text[32];
    // The 20-character form, such as 2026-12-12T14:30:00Z, fits the buffer with its terminator.
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::string Block(const std::string& host, const UploadReport& report)
{
    std::string text = "run\nstart " + IsoTime(report.start) + "\nend " + IsoTime(report.end) + "\nhost " +
                       PrintableName(host) + "\n";
    for (const std::string& name : report.sent)
        text += "sent " + PrintableName(name) + "\n";
    for (const NotSentFile& file : report.notSent)
        text += "not-sent " + PrintableName(file.name) + ": " + file.reason + "\n";
    // The files count is of sent names only; a nothingToSend outcome prints its fixed text instead
    // of the report's status.
    text += "files " + std::to_string(report.sent.size()) + "\nbytes " + std::to_string(report.bytesSent) +
            "\noutcome " + (report.outcome == UploadReport::Outcome::nothingToSend ? "Nothing to send" : report.status) +
            "\n";
    if (!report.error.empty())
        text += "error " + PrintableName(report.error) + "\n";
    text += "\n";
    return text;
}

} // namespace

std::string RunLogPath()
{
    return GetStateDirectory() + "/tolvark/runs.log";
}

// Private to its user: it names the hosts and files of the user's sites.
// A block that a full disk cut short ends mid-line; the next starts on a
// line of its own, so that the blocks before it stay whole and readable.
void AppendToRunLog(const std::string& host, const UploadReport& report)
{
    const std::filesystem::path path = RunLogPath();
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    std::error_code missing;
    // When the log does not exist, missing is set and size is not used, so rotation only touches
    // an existing file.
    const std::uintmax_t size = std::filesystem::file_size(path, missing);
    if (!missing && size >= kRotateAt)
        std::filesystem::rename(path, path.string() + ".1", ignored);
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    ::fchmod(fd, 0600);
    std::string text = Block(host, report);
    const off_t end = ::lseek(fd, 0, SEEK_END);
    char last = '\n';
    // An empty log or a failed read leaves last as '\n', so no leading newline is added.
    if (end > 0 && ::pread(fd, &last, 1, end - 1) == 1 && last != '\n')
        text.insert(0, "\n");
    // A write may take only part of the text, so the loop resumes at the offset reached; a zero or
    // failed write stops it, leaving the block short.
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t written = ::write(fd, text.data() + at, text.size() - at);
        if (written <= 0)
            break;
        at += static_cast<std::size_t>(written);
    }
    ::close(fd);
}

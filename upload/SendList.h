#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tracker/ChangeTracker.h"
#include "upload/UploadOwner.h"
#include "upload/UploadReport.h"

class CFile;
class CFtpConnection;
struct FileStatus;

// Thrown at a check point when the user asked to stop.
struct UploadCancelled {};

// Sends a tracker's send list over a logged-in connection, file by file in
// chunks, recording each file as soon as the server has it whole; a file of
// a subfolder goes into that folder, made on the server where missing. A
// file that is not as the scan saw it, whose name FTP cannot carry, or
// whose folder the server would not make, is left out and kept in
// NotSentFiles(). Other Internet errors and UploadCancelled end the sending.
class CSendList {
public:
    CSendList(CChangeTracker& tracker, IUploadOwner& owner, const std::atomic<std::int32_t>& cancel);

    void SendAll(CFtpConnection& connection);
    const std::vector<NotSentFile>& NotSentFiles() const { return m_notSent; }
    // The files the server has whole, in the order they went, and their bytes.
    const std::vector<std::string>& SentFiles() const { return m_sent; }
    std::uint64_t BytesSent() const { return m_bytesSent; }
    // What the user must hear of once the run is over: a server that
    // would not rename, a record that could not be saved.
    const std::vector<std::string>& Notices() const { return m_notices; }

private:
    enum class Outcome { sent, changed, keptUnnamed };

    enum class FolderState { made, refused, unusable };

    void SendFile(CFtpConnection& connection, std::size_t i);
    bool MakeFolders(CFtpConnection& connection, const FileEntry& entry);
    bool FolderCouldNotBeMade(const FileEntry& entry);
    Outcome Upload(CFtpConnection& connection, const FileEntry& entry, CFile& local, const FileStatus& scanned);
    void Record(std::size_t i);
    void Notice(const std::string& text);
    void ReportProgress(std::uint64_t fileDone, std::int64_t fileSize);
    std::string LocalPath(const FileEntry& entry) const;
    void CheckCancel() const;

    CChangeTracker& m_tracker;
    IUploadOwner& m_owner;
    const std::atomic<std::int32_t>& m_cancel;
    std::vector<NotSentFile> m_notSent;
    std::vector<std::string> m_sent;
    std::uint64_t m_bytesSent = 0;
    std::vector<std::string> m_notices;
    bool m_saveFailureNoticed = false;
    // The folders this run has asked the server to make.
    std::map<std::string, FolderState> m_folders;
    std::int64_t m_runCount = 0;
    std::int64_t m_runTotal = 0;
};

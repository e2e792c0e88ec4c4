#include "upload/SendList.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "framework/files/Archive.h"
#include "framework/files/File.h"
#include "framework/net/FtpConnection.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/InternetFile.h"
#include "tracker/EntryTime.h"
#include "tracker/FolderSeparator.h"

namespace {

constexpr std::size_t kChunk = 256;
// Local files are read in large blocks and sent in chunks.
constexpr std::size_t kReadBuffer = 64 * 1024;

// The file as the scan saw it, or it is not the file to send.
bool MatchesScan(const FileEntry& entry, const FileStatus& status)
{
    return static_cast<std::uint32_t>(status.size) == entry.m_dwSize
        && ToEntryTime(status.lastWriteTime) == entry.m_time;
}

// Still the file that was opened, untouched, and still under its path: a
// rewrite that puts size and time back moves the change time, and a file
// put in its place has another identity.
bool StillAsOpened(const std::string& path, const CFile& file, const FileStatus& opened)
{
    FileStatus now;
    return file.GetStatus() == opened && GetFileStatus(path, now) && now == opened;
}

} // namespace

CSendList::CSendList(CChangeTracker& tracker, IUploadOwner& owner, const std::atomic<std::int32_t>& cancel)
    : m_tracker(tracker), m_owner(owner), m_cancel(cancel)
{
}

std::string CSendList::LocalPath(const FileEntry& entry) const
{
    return m_tracker.m_strFolder + GetFolderSeparator(m_tracker.m_strFolder) + entry.m_strName;
}

void CSendList::CheckCancel() const
{
    if (m_cancel)
        throw UploadCancelled();
}

void CSendList::SendAll(CFtpConnection& connection)
{
    // In 64 bits, from the files themselves: the list keeps only the low
    // 32 bits of each size.
    for (const FileEntry& entry : m_tracker.m_arrToSend) {
        std::uint64_t size = entry.m_dwSize;
        std::int64_t time = 0;
        GetFileStatus(LocalPath(entry), size, time);
        m_runTotal += static_cast<std::int64_t>(size);
    }
    for (std::size_t i = 0; i < m_tracker.m_arrToSend.size(); ++i)
        SendFile(connection, i);
}

void CSendList::SendFile(CFtpConnection& connection, std::size_t i)
{
    const FileEntry& entry = m_tracker.m_arrToSend[i];
    const std::string path = LocalPath(entry);
    if (!MakeFolders(connection, entry))
        return;
    // Twice at most: once more under the file's own name when the server
    // kept the first copy under the temporary one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<CFile> local;
        try {
            local.emplace(CFile::OpenForReading(path));
        } catch (const CFileException&) {
            m_notSent.push_back({entry.m_strName, "it cannot be opened"});
            return;
        }
        const FileStatus opened = local->GetStatus();
        if (!MatchesScan(entry, opened)) {
            m_notSent.push_back({entry.m_strName, "it changed after the scan"});
            return;
        }
        Outcome outcome;
        try {
            outcome = Upload(connection, entry, *local, opened);
        } catch (const CInternetException& e) {
            if (e.m_dwError == ERROR_INTERNET_INVALID_URL) {
                m_notSent.push_back({entry.m_strName, "FTP cannot carry its name"});
                return;
            }
            if (e.m_dwError != ERROR_INTERNET_EXTENDED_ERROR || !FolderCouldNotBeMade(entry))
                throw;
            return;
        }
        switch (outcome) {
        case Outcome::keptUnnamed:
            Notice("The server refused to rename a file that was sent whole, so files are now stored straight "
                   "under their own names, and a file cut short there stays cut short until it is sent again.");
            continue;
        case Outcome::changed:
            m_runCount += static_cast<std::int64_t>(opened.size);
            m_notSent.push_back({entry.m_strName, "it changed while it was sent"});
            return;
        case Outcome::sent:
            m_runCount += static_cast<std::int64_t>(opened.size);
            m_sent.push_back(entry.m_strName);
            m_bytesSent += opened.size;
            m_owner.SetStatusText(entry.m_strName + " sent");
            Record(i);
            m_owner.OnFileSent(entry.m_strName, static_cast<std::int64_t>(opened.size));
            CheckCancel();
            return;
        }
    }
}

// The folders of the file's path (a file of a subfolder: "img/logo.gif")
// are made once a run, parents first, before its first file; a server
// refuses one that is there already as it refuses one it cannot make.
// False when the file is not to be sent: a folder of its path could not be
// made.
bool CSendList::MakeFolders(CFtpConnection& connection, const FileEntry& entry)
{
    for (std::size_t slash = entry.m_strName.find('/'); slash != std::string::npos;
         slash = entry.m_strName.find('/', slash + 1)) {
        const std::string folder = entry.m_strName.substr(0, slash);
        const auto known = m_folders.find(folder);
        if (known == m_folders.end()) {
            try {
                m_folders[folder] = connection.MakeFolder(folder) ? FolderState::made : FolderState::refused;
            } catch (const CInternetException& e) {
                if (e.m_dwError != ERROR_INTERNET_INVALID_URL)
                    throw;
                return true; // the store refuses it in turn, and says why
            }
        } else if (known->second == FolderState::unusable) {
            m_notSent.push_back({entry.m_strName, "its folder could not be made on the server"});
            return false;
        }
    }
    return true;
}

// A store the server refused in a folder it had refused to make: the
// folder is not there, and its files go nowhere in this run. Once for the
// folder, the user hears why.
bool CSendList::FolderCouldNotBeMade(const FileEntry& entry)
{
    const std::string::size_type slash = entry.m_strName.rfind('/');
    if (slash == std::string::npos)
        return false;
    const auto folder = m_folders.find(entry.m_strName.substr(0, slash));
    if (folder == m_folders.end() || folder->second != FolderState::refused)
        return false;
    folder->second = FolderState::unusable;
    Notice("The folder " + folder->first + " could not be made on the server, so its files were not sent.");
    m_notSent.push_back({entry.m_strName, "its folder could not be made on the server"});
    return true;
}

// Sends the opened file's bytes under the entry's name. The figures follow
// what the server has taken, never what only waits in the machine to go.
CSendList::Outcome CSendList::Upload(CFtpConnection& connection, const FileEntry& entry, CFile& local,
                                     const FileStatus& opened)
{
    const auto fileSize = static_cast<std::int64_t>(opened.size);
    m_owner.SetStatusText("Opening " + entry.m_strName);
    const bool wasPassive = connection.IsPassive();
    std::unique_ptr<CInternetFile> remote = connection.OpenFile(entry.m_strName);
    if (connection.IsPassive() && !wasPassive) {
        m_owner.SetStatusText("Passive mode");
        m_owner.RememberPassiveMode();
    }
    m_owner.SetStatusText("Sending " + entry.m_strName + " ...");
    m_owner.OnFileStarted(entry.m_strName, fileSize);
    remote->SetProgressListener([&](std::uint64_t taken) { ReportProgress(taken, fileSize); });

    CArchive reader(local, CArchive::load, kReadBuffer);
    char chunk[kChunk];
    bool whole = true;
    for (std::int64_t fileCount = 0; fileCount < fileSize && whole;) {
        CheckCancel();
        ReportProgress(remote->BytesTaken(), fileSize);
        const auto n = static_cast<std::size_t>(std::min<std::int64_t>(kChunk, fileSize - fileCount));
        try {
            reader.ReadBytes(chunk, n);
        } catch (const CArchiveException&) {
            whole = false;
            continue;
        } catch (const CFileException&) {
            whole = false;
            continue;
        }
        remote->Write(chunk, n);
        fileCount += static_cast<std::int64_t>(n);
    }
    // A file that changed while it was read is not the file of the scan,
    // whatever reached the server: it never takes the name there.
    if (!whole || !StillAsOpened(LocalPath(entry), local, opened)) {
        remote->Discard();
        return Outcome::changed;
    }
    remote->Close();
    return remote->ReachedItsName() ? Outcome::sent : Outcome::keptUnnamed;
}

// Until the server's final reply, a file never shows complete.
void CSendList::ReportProgress(std::uint64_t fileDone, std::int64_t fileSize)
{
    const auto done = std::min(static_cast<std::int64_t>(fileDone), std::max<std::int64_t>(fileSize - 1, 0));
    m_owner.ShowProgress(done, fileSize, m_runCount + done, m_runTotal);
}

void CSendList::Record(std::size_t i)
{
    m_tracker.AcceptEntry(i);
    if (!m_tracker.SaveFailure().empty() && !m_saveFailureNoticed) {
        m_saveFailureNoticed = true;
        Notice(m_tracker.SaveFailure() + ". The files sent are on the server, but the next run sends them again.");
    }
}

void CSendList::Notice(const std::string& text)
{
    if (std::find(m_notices.begin(), m_notices.end(), text) == m_notices.end())
        m_notices.push_back(text);
}

#include "tracker/ChangeTracker.h"

#include <cerrno>
#include <cstring>

#include "framework/files/FolderListing.h"
#include "framework/files/FolderTree.h"
#include "tracker/EntryTime.h"

CChangeTracker::CChangeTracker(bool scanNow)
{
    LoadState();
    if (scanNow)
        Rescan();
}

CChangeTracker::~CChangeTracker()
{
    if (m_bSaveWhenDone)
        SaveState();
}

void CChangeTracker::SetFolderAndRescan(std::string folder)
{
    if (folder != m_strFolder) {
        FileEntryArray().swap(m_arrUpToDate);
        m_racy.clear();
        m_indexValid = false;
        m_strFolder = std::move(folder);
        // Its records were the list's, which goes.
        if (m_journal.Exists())
            m_journal.Remove();
    }
    Rescan();
}

void CChangeTracker::SetUpToDate(FileEntryArray entries)
{
    m_arrUpToDate = std::move(entries);
    m_racy.clear();
    m_indexValid = false;
}

void CChangeTracker::Rescan()
{
    m_arrToDelete.clear();
    m_arrToSend.clear();
    m_arrScanProblems.clear();
    m_strPageFolderProblem.clear();
    m_lateWrites.clear();
    if (m_strFolder.empty())
        return;
    // A folder that cannot be listed would look like one whose files have
    // all vanished, and the record would lose them.
    if (const int error = FolderListingError(m_strFolder)) {
        m_strPageFolderProblem = "the page folder " + m_strFolder +
                                 (error == ENOENT    ? " does not exist"
                                  : error == ENOTDIR ? " is not a folder"
                                                     : " cannot be read: " + std::string(std::strerror(error)));
        m_arrScanProblems.push_back(m_strPageFolderProblem);
        return;
    }
    m_arrSeen.assign(m_arrUpToDate.size(), 0);
    m_scanMoment = m_clock();
    // Indexed afresh for every scan: cheap beside the listing, and it keeps
    // the index true to the list whatever happened to the list before.
    m_indexValid = false;

    const CIgnoreRules rules = CIgnoreRules::LoadFromFolder(m_strFolder);
    for (const IgnoreProblem& problem : rules.Problems())
        m_arrScanProblems.push_back(DescribeIgnoreProblem(problem));
    // Without its rules the scan would offer what they keep out.
    if (rules.ReadFailed())
        return;

    std::vector<std::string> unreadable;
    ScanTree(rules, unreadable);

    for (std::size_t i = 0; i < m_arrSeen.size(); ++i)
        if (!m_arrSeen[i] && !OutOfTheScan(m_arrUpToDate[i].m_strName, unreadable))
            m_arrToDelete.push_back(m_arrUpToDate[i]);
}

// The page folder's files, and with subfolders the whole tree, folder by
// folder; a folder that is kept out is not read.
void CChangeTracker::ScanTree(const CIgnoreRules& rules, std::vector<std::string>& unreadable)
{
    FolderTreeVisitor visitor;
    visitor.enterFolder = [&](std::string_view folder) {
        return m_bSubfolders && !rules.IsIgnoredInKeptFolder(folder, true);
    };
    visitor.onFile = [&](const FolderTreeFile& file) {
        if (!rules.IsIgnoredInKeptFolder(file.path, false))
            Take(file.path, file.size, file.lastWriteTime, file.lastWriteNs);
    };
    visitor.onUnreadableFolder = [&](std::string_view folder, int error) {
        unreadable.emplace_back(folder);
        m_arrScanProblems.push_back((folder.empty() ? std::string("the page folder") : "folder " + std::string(folder)) +
                                    " not read: " + std::strerror(error));
    };
    m_walk(m_strFolder, visitor);
}

void CChangeTracker::Take(std::string_view name, std::uint64_t size, std::int64_t lastWriteTime,
                          std::uint32_t lastWriteNs)
{
    FileEntry entry{std::string(name), static_cast<std::uint32_t>(size), ToEntryTime(lastWriteTime)};
    if (Classify(entry, lastWriteNs) == fileUnchanged)
        return;
    if (lastWriteTime + 1 >= m_scanMoment)
        m_lateWrites[entry.m_strName] = lastWriteNs;
    m_arrToSend.push_back(std::move(entry));
}

// A record the scan did not meet has vanished, unless the scan did not
// look where it lives: in a subfolder while subfolders are not sent (its
// record waits for them to be sent again), or in a folder that could not
// be read.
bool CChangeTracker::OutOfTheScan(const std::string& name, const std::vector<std::string>& unreadable) const
{
    if (!m_bSubfolders && name.find('/') != std::string::npos)
        return true;
    for (const std::string& folder : unreadable)
        if (folder.empty() || (name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
                               name[folder.size()] == '/'))
            return true;
    return false;
}

std::size_t CChangeTracker::FindUpToDate(const std::string& name)
{
    if (!m_indexValid) {
        m_index.Rebuild(m_arrUpToDate);
        m_indexValid = true;
    }
    return m_index.Find(m_arrUpToDate, name);
}

CChangeTracker::EClassification CChangeTracker::Classify(const FileEntry& entry, std::uint32_t lastWriteNs)
{
    const std::size_t i = FindUpToDate(entry.m_strName);
    if (i == CNameIndex::npos)
        return fileNew;
    m_arrSeen[i] = 1;
    const FileEntry& recorded = m_arrUpToDate[i];
    if (recorded.m_dwSize != entry.m_dwSize || recorded.m_time != entry.m_time)
        return fileChanged;
    const auto racy = m_racy.find(entry.m_strName);
    if (racy == m_racy.end() || racy->second.seconds != entry.m_time)
        return fileUnchanged;
    if (racy->second.ns != lastWriteNs)
        return fileChanged;
    // Seen as recorded once its second and the next are over: a rewrite
    // from now on shows in the seconds.
    if (std::int64_t{entry.m_time} + 1 < m_scanMoment)
        m_racy.erase(racy);
    return fileUnchanged;
}

std::int32_t TotalSendBytes(const FileEntryArray& entries)
{
    std::uint32_t total = 0;
    for (const FileEntry& entry : entries)
        total += entry.m_dwSize;
    return static_cast<std::int32_t>(total);
}

std::int32_t CChangeTracker::GetTotalSendBytes() const
{
    return TotalSendBytes(m_arrToSend);
}

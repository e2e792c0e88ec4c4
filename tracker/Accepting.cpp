#include <unordered_map>

#include "framework/files/File.h"
#include "tracker/ChangeTracker.h"

// A file written in the second it is recorded or the one before keeps the
// nanoseconds of its last write, as the scan saw it.
std::optional<std::uint32_t> CChangeTracker::KeepPreciseTimeIfRacy(const FileEntry& entry, std::int64_t now)
{
    if (std::int64_t{entry.m_time} + 1 < now) {
        m_racy.erase(entry.m_strName);
        return std::nullopt;
    }
    // A file no scan saw gets a time no file has: the next scan sends it
    // again rather than trust it.
    constexpr std::uint32_t kNoFileHas = 0xFFFFFFFF;
    const auto late = m_lateWrites.find(entry.m_strName);
    const std::uint32_t ns = late == m_lateWrites.end() ? kNoFileHas : late->second;
    m_racy[entry.m_strName] = {entry.m_time, ns};
    return ns;
}

void CChangeTracker::RecordAsUpToDate(const FileEntry& entry)
{
    const std::size_t i = FindUpToDate(entry.m_strName);
    if (i != CNameIndex::npos) {
        m_arrUpToDate[i] = entry;
        return;
    }
    m_arrUpToDate.push_back(entry);
    m_index.Add(m_arrUpToDate, m_arrUpToDate.size() - 1);
}

// The state file is left as it is where it would refuse a save (read-only
// or no regular file): the journal beside it honours that too.
void CChangeTracker::AcceptEntry(std::size_t i)
{
    const FileEntry& entry = m_arrToSend[i];
    RecordAsUpToDate(entry);
    const std::optional<std::uint32_t> lastWriteNs = KeepPreciseTimeIfRacy(entry, m_clock());
    try {
        if (!m_journal.Written())
            CheckReplaceable(GetStateFilePath());
        m_journal.Append(m_strFolder, {entry, lastWriteNs});
        m_strSaveFailure.clear();
    } catch (const CFileException& e) {
        m_strSaveFailure = SaveFailureText(e.m_strReason);
    }
}

// For a name listed k times, its first k up-to-date entries go, in one
// pass.
void CChangeTracker::PruneDeleted()
{
    if (m_arrToDelete.empty())
        return;
    std::unordered_map<std::string, std::size_t> toForget;
    for (const FileEntry& entry : m_arrToDelete)
        ++toForget[entry.m_strName];
    std::erase_if(m_arrUpToDate, [&](const FileEntry& entry) {
        auto it = toForget.find(entry.m_strName);
        if (it == toForget.end() || it->second == 0)
            return false;
        --it->second;
        return true;
    });
    m_indexValid = false;
}

// A run records each file it sends as it goes, in the journal; here every
// file is recorded at once, so the state file is written whole once, after
// the last, and the journal, folded into it, goes.
void CChangeTracker::MarkAllUpToDate()
{
    Rescan();
    PruneDeleted();
    if (m_arrToSend.empty())
        return;
    const std::int64_t now = m_clock();
    for (const FileEntry& entry : m_arrToSend) {
        RecordAsUpToDate(entry);
        KeepPreciseTimeIfRacy(entry, now);
    }
    SaveState();
}

void CChangeTracker::SetFolderAndMarkUpToDate(std::string folder)
{
    m_strFolder = std::move(folder);
    MarkAllUpToDate();
}

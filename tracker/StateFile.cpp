#include <algorithm>

#include "framework/files/Archive.h"
#include "framework/files/File.h"
#include "framework/files/StateDirectory.h"
#include "tracker/ChangeTracker.h"

namespace {

std::string& ChosenStateFilePath()
{
    static std::string path;
    return path;
}

} // namespace

std::string GetStateFilePath()
{
    const std::string& chosen = ChosenStateFilePath();
    return chosen.empty() ? GetStateDirectory() + "/Tolvark.cfg" : chosen;
}

void SetStateFilePath(std::string path)
{
    ChosenStateFilePath() = std::move(path);
}

// A state file that cannot be read leaves what was read whole: the folder
// text, and the entries before the first one cut short. Start-up is also
// when the files of saves that a killed process cut short are removed.
void CChangeTracker::LoadState()
{
    CReplacementFile::RemoveLeftovers(GetStateFilePath());
    CReplacementFile::RemoveLeftovers(m_preciseTimes.Path());
    try {
        CFile file = CFile::OpenForReading(GetStateFilePath());
        CArchive ar(file, CArchive::load);
        Serialize(ar);
    } catch (const CFileException&) {
    } catch (const CArchiveException&) {
    }
    m_indexValid = false;
    LoadPreciseTimes();
    FoldJournal();
}

// What a run that was killed recorded after the last whole save. A first
// run has no state file yet: its journal names the folder. A journal of
// another folder's list is dropped, as a folder switch drops the list.
void CChangeTracker::FoldJournal()
{
    if (!m_journal.Exists())
        return;
    const std::optional<CJournal::Contents> journal = m_journal.Read();
    if (!journal || journal->entries.empty() || (!m_strFolder.empty() && journal->folder != m_strFolder)) {
        m_journal.Remove();
        return;
    }
    m_strFolder = journal->folder;
    for (const CJournal::Entry& entry : journal->entries) {
        RecordAsUpToDate(entry.file);
        TakePreciseTime(entry);
    }
    SaveState();
}

// The nanoseconds an entry carries belong to its record; an entry without
// them leaves the record to whole seconds.
void CChangeTracker::TakePreciseTime(const CJournal::Entry& entry)
{
    if (entry.lastWriteNs)
        m_racy[entry.file.m_strName] = {entry.file.m_time, *entry.lastWriteNs};
    else
        m_racy.erase(entry.file.m_strName);
}

// Nanoseconds of another folder's records, or of records since replaced,
// count for nothing: a record's own seconds must match them.
void CChangeTracker::LoadPreciseTimes()
{
    m_racy.clear();
    const std::optional<CJournal::Contents> times = m_preciseTimes.Read();
    if (!times || times->folder != m_strFolder)
        return;
    for (const CJournal::Entry& entry : times->entries)
        TakePreciseTime(entry);
}

// Written before the state file: nanoseconds for a record that did not
// make it are passed over, while a record without its nanoseconds would
// pass a rewrite for unchanged.
void CChangeTracker::SavePreciseTimes()
{
    std::vector<CJournal::Entry> entries;
    for (const auto& [name, time] : m_racy) {
        const std::size_t i = FindUpToDate(name);
        if (i != CNameIndex::npos && m_arrUpToDate[i].m_time == time.seconds)
            entries.push_back({m_arrUpToDate[i], time.ns});
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.file.m_strName < b.file.m_strName; });
    m_preciseTimes.WriteWhole(m_strFolder, entries);
}

// The new state goes to a new file in the state file's folder, which
// replaces the old one only once it is written whole; a save that fails
// leaves the old file as it was.
bool CChangeTracker::SaveState()
{
    const std::string path = GetStateFilePath();
    std::string reason;
    try {
        SavePreciseTimes();
        CReplacementFile file(path);
        CArchive ar(file.File(), CArchive::store);
        Serialize(ar);
        ar.Flush();
        file.Commit();
        m_journal.Remove();
        m_strSaveFailure.clear();
        return true;
    } catch (const CFileException& e) {
        reason = e.m_strReason;
    } catch (const CArchiveException& e) {
        reason = e.what();
    }
    m_strSaveFailure = SaveFailureText(reason);
    return false;
}

std::string CChangeTracker::SaveFailureText(const std::string& reason)
{
    return "The record of sent files could not be saved in " + GetStateFilePath() + ": " + reason;
}

void CChangeTracker::Serialize(CArchive& ar)
{
    if (ar.IsStoring()) {
        ar.WriteCountedText(m_strFolder);
        ar.WriteCount(static_cast<std::uint32_t>(m_arrUpToDate.size()));
        for (const FileEntry& entry : m_arrUpToDate) {
            ar.WriteCountedText(entry.m_strName);
            ar.WriteU32(entry.m_dwSize);
            ar.WriteU32(static_cast<std::uint32_t>(entry.m_time));
        }
        return;
    }
    m_strFolder = ar.ReadCountedText();
    m_arrUpToDate.clear();
    const std::uint32_t count = ar.ReadCount();
    // The smallest entry is 9 bytes: an empty name and two numbers.
    m_arrUpToDate.reserve(std::min<std::uint64_t>(count, ar.BytesLeft() / 9));
    for (std::uint32_t i = 0; i < count; ++i) {
        FileEntry entry;
        entry.m_strName = ar.ReadCountedText();
        entry.m_dwSize = ar.ReadU32();
        entry.m_time = static_cast<std::int32_t>(ar.ReadU32());
        m_arrUpToDate.push_back(std::move(entry));
    }
}

#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "framework/files/FolderTree.h"
#include "tracker/FileEntry.h"
#include "tracker/IgnoreRules.h"
#include "tracker/Journal.h"
#include "tracker/NameIndex.h"

class CArchive;

// Where the trackers keep their state file: Tolvark.cfg in the user's
// state folder, unless the program named another one (one per site, from
// tolvark-sync's --state) before its first tracker.
std::string GetStateFilePath();
void SetStateFilePath(std::string path);

// Knows which files of the page folder are up to date on the server, and
// finds by scanning the folder which files are new or changed (the send
// list) and which recorded files have vanished (the delete list).
//
// Names match exactly, byte for byte, and the first recorded entry of a
// name is the one that counts. The tracker takes no lock: one thread at a
// time may use it.
class CChangeTracker {
public:
    enum EClassification { fileUnchanged = 0, fileNew = 1, fileChanged = 2 };

    // Loads the state file and scans the folder it names, or, without
    // scanNow, leaves the scan to the owner's first SetFolderAndRescan: a
    // window that rescans its own folder at once would read a large folder
    // twice.
    explicit CChangeTracker(bool scanNow = true);
    // Writes the state file, unless told to leave it as it is.
    ~CChangeTracker();
    CChangeTracker(const CChangeTracker&) = delete;
    CChangeTracker& operator=(const CChangeTracker&) = delete;

    // Another folder text, compared exactly, forgets the up-to-date list.
    void SetFolderAndRescan(std::string folder);
    void Rescan();
    // Sum of the send list's sizes, wrapping at 32 bits.
    std::int32_t GetTotalSendBytes() const;
    // What the last scan could not do, one sentence each: a folder it
    // could not read, a line of the ignore file it passed over.
    const std::vector<std::string>& ScanProblems() const { return m_arrScanProblems; }
    // Why the last scan could not look at the page folder at all (it is not
    // there, its disk is not mounted, it may not be read), the first of
    // the scan problems; empty when it could. The lists are then empty:
    // the recorded files are not taken for vanished.
    const std::string& PageFolderProblem() const { return m_strPageFolderProblem; }

    // The page folder text, exactly as it was set.
    const std::string& Folder() const { return m_strFolder; }
    // The last scan's send list (new or changed files, as the scan found
    // them) and delete list (records of files it did not meet). Only a
    // scan changes them.
    const FileEntryArray& ToSend() const { return m_arrToSend; }
    const FileEntryArray& ToDelete() const { return m_arrToDelete; }

    // Whether the scans walk the page folder's whole tree; names are then
    // paths relative to the page folder, "/" between folders. Takes effect
    // at the next scan.
    bool Subfolders() const { return m_bSubfolders; }
    void SetSubfolders(bool subfolders) { m_bSubfolders = subfolders; }
    // Where the tracker only looks (tolvark-sync status), its end leaves
    // the state file as it was.
    void LeaveStateFileAsItIs() { m_bSaveWhenDone = false; }

    // Records send-list entry i as up to date, in the journal beside the
    // state file at a cost that does not grow with the record;
    // SaveFailure() tells whether that worked. SaveState folds the journal
    // into the state file.
    void AcceptEntry(std::size_t i);
    // Whether records wait in the journal to be folded.
    bool HasJournal() const { return m_journal.Written(); }
    // Forgets every file of the delete list: for a name listed k times,
    // its first k up-to-date entries.
    void PruneDeleted();
    // Rescans, then makes the up-to-date list describe the folder as it is,
    // writing the state file once when anything was new or changed.
    void MarkAllUpToDate();
    // Takes the folder text, keeping the list, then MarkAllUpToDate.
    void SetFolderAndMarkUpToDate(std::string folder);

    void LoadState();
    // False when the record could not be saved; the state file then stays
    // as it was.
    bool SaveState();
    // Empty after a successful save, else a sentence saying why the last
    // save failed.
    const std::string& SaveFailure() const { return m_strSaveFailure; }
    void Serialize(CArchive& ar);

    // The files recorded as up to date, in the state file's order.
    const FileEntryArray& UpToDate() const { return m_arrUpToDate; }
    // Replaces the record in memory, as a state file that held it would.
    void SetUpToDate(FileEntryArray entries);

    // What a scan reads the page folder and tells the time through: the
    // file system and the system's clock, unless a test arranges its own
    // (files listed in an order of its choosing, a clock it moves).
    using FolderWalk = std::function<bool(const std::string& root, const FolderTreeVisitor& visitor)>;
    using Clock = std::function<std::int64_t()>; // seconds since 1970 UTC
    void SetFolderWalk(FolderWalk walk) { m_walk = std::move(walk); }
    void SetClock(Clock clock) { m_clock = std::move(clock); }

private:
    void ScanTree(const CIgnoreRules& rules, std::vector<std::string>& unreadable);
    void Take(std::string_view name, std::uint64_t size, std::int64_t lastWriteTime, std::uint32_t lastWriteNs);
    bool OutOfTheScan(const std::string& name, const std::vector<std::string>& unreadable) const;
    EClassification Classify(const FileEntry& entry, std::uint32_t lastWriteNs);
    std::size_t FindUpToDate(const std::string& name);
    void RecordAsUpToDate(const FileEntry& entry);
    std::optional<std::uint32_t> KeepPreciseTimeIfRacy(const FileEntry& entry, std::int64_t now);
    void TakePreciseTime(const CJournal::Entry& entry);
    void LoadPreciseTimes();
    void SavePreciseTimes();
    void FoldJournal();
    static std::string SaveFailureText(const std::string& reason);

    std::string m_strFolder;
    bool m_bSubfolders = false;
    bool m_bSaveWhenDone = true;
    FileEntryArray m_arrToSend;
    FileEntryArray m_arrToDelete;
    FolderWalk m_walk = ListFolderTree;
    Clock m_clock = [] { return static_cast<std::int64_t>(std::time(nullptr)); };

    // Only the tracker's own operations change the record, and each one
    // that moves or drops entries marks the index stale.
    FileEntryArray m_arrUpToDate;
    std::vector<std::uint32_t> m_arrSeen; // per up-to-date entry: met by the last scan
    // Over m_arrUpToDate; stale after entries were removed or reloaded.
    CNameIndex m_index;
    bool m_indexValid = false;
    std::string m_strSaveFailure;
    std::vector<std::string> m_arrScanProblems;
    std::string m_strPageFolderProblem;
    CJournal m_journal{GetStateFilePath() + ".journal"};

    // Records of files last written in the second they were recorded or
    // the one before (git's "racily clean" entries): whole seconds cannot
    // tell such a file from one rewritten with the same size a moment
    // later, so the nanoseconds of its last write are kept, beside the
    // state file, and compared at each scan.
    struct PreciseTime {
        std::int32_t seconds;
        std::uint32_t ns;
    };
    std::unordered_map<std::string, PreciseTime> m_racy;
    CJournal m_preciseTimes{GetStateFilePath() + ".times"};
    // The nanoseconds of the files the last scan found to send that were
    // written since a second before it: the ones that may be recorded racy.
    std::unordered_map<std::string, std::uint32_t> m_lateWrites;
    std::int64_t m_scanMoment = 0;
};

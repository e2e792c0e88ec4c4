#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "framework/net/InternetException.h"
#include "framework/net/RemoteSite.h"
#include "framework/net/TemporaryName.h"
#include "tracker/ChangeTracker.h"
#include "upload/SerializedOwner.h"
#include "upload/UploadOwner.h"
#include "upload/UploadReport.h"

class CFile;
class CFtpConnection;
struct FileStatus;

// Thrown at a check point when the user asked to stop.
struct UploadCancelled {};

// Sends a tracker's send list over logged-in connections, file by file in
// chunks, recording each file as soon as the server has it whole under its
// name; a file of a subfolder goes into that folder, made on the server
// where missing. A file is left out, kept in NotSentFiles() with the
// reason, and the run goes on, when it is not as the scan saw it, when FTP
// cannot carry its name, when its folder could not be made, or when the
// server refuses it (its store, its name, or a copy it cut short); a
// connection that a refusal left unfit gets a fresh login for the next
// file. A file that fails for a reason that may pass (a broken line, a
// stall, a busy server) goes again on a fresh login after a wait, a few
// times, before it is left out; meanwhile the others go on. A full disk, a
// server that takes no fresh login and UploadCancelled end the sending.
//
// Every file goes under a temporary name of the run's own and takes its
// name once the server holds it whole. A server with no rename, or one
// that refused the rename of every file so far, has the run's files
// stored straight under their names.
//
// A file that replaces one on the server keeps the permissions that one
// had: each folder a file goes to is listed once a run, before its first
// file, and a temporary copy an earlier run left there, long untouched,
// goes then.
//
class CSendList {
public:
    // Another login to the same server, passive from the start or not;
    // null when the server will not have one more.
    using MoreLogins = std::function<std::unique_ptr<CFtpConnection>(bool passive)>;
    // Removes, over a login of its own, the temporary copies that the run
    // may have left on the server: its Cancel or a failure tore down the
    // connections that stored them.
    using RemoveLeftCopies = std::function<void(const std::vector<std::string>& paths)>;
    // The waits before a file that failed goes again, one for each time.
    using RetryWaits = std::vector<std::chrono::milliseconds>;
    static RetryWaits DefaultRetryWaits();

    // A failure of one connection stops the others through `cancel`, as the
    // user's Cancel does, and the run ends with that failure.
    CSendList(CChangeTracker& tracker, IUploadOwner& owner, std::atomic<std::int32_t>& cancel,
              RetryWaits retryWaits = DefaultRetryWaits());

    // `moreLogins`, when set, opens the further connections once the first
    // file has gone over `connection`.
    void SendAll(CFtpConnection& connection, const MoreLogins& moreLogins = {},
                 const RemoveLeftCopies& removeLeftCopies = {});
    // The files left out, in list order.
    const std::vector<NotSentFile>& NotSentFiles() const { return m_notSent; }
    // The files the server has whole, in the order they went, and their bytes.
    const std::vector<std::string>& SentFiles() const { return m_sent; }
    std::uint64_t BytesSent() const { return m_bytesSent; }
    // What the user must hear of once the run is over: a server that
    // would not rename, a record that could not be saved.
    const std::vector<std::string>& Notices() const { return m_notices; }

private:
    enum class Outcome { sent, changed };
    // What a failed file means for the run.
    enum class AfterFailure { leftOut, sendAgain, later, endRun };
    using Clock = std::chrono::steady_clock;
    struct Retry {
        std::size_t index;
        Clock::time_point notBefore;
    };

    enum class FolderState { made, refused, unusable };

    // One connection and the file it sends.
    struct Sender {
        CFtpConnection* connection;
        std::unique_ptr<CFtpConnection> own; // the login it took in place of one that failed
        std::uint64_t taken = 0; // of its file, what the server has acknowledged
        bool freshLogin = false; // wanted before the next file: its file failed
    };

    void Serve(Sender& sender);
    bool Take(std::size_t& i);
    bool MayGo(std::size_t i) const;
    void HandOut(std::size_t i);
    AfterFailure TryAgainLater(Sender& sender, std::size_t i, const CInternetException& e);
    void SendTaken(Sender& sender, std::size_t i);
    void Release(Sender& sender, std::size_t i);
    void StartHelpers(std::vector<std::thread>& helpers);
    bool LogInAgainIfUnsound(Sender& sender);
    void WaitUnlessCancelled(std::unique_lock<std::mutex>& lock, Clock::time_point until);
    void GiveBack(std::size_t i);
    void Stop(std::exception_ptr reason);
    bool IsSmall(std::size_t i) const;

    void SendFile(Sender& sender, std::size_t i);
    bool MakeFolders(CFtpConnection& connection, std::size_t i);
    bool FolderCouldNotBeMade(std::size_t i);
    Outcome Upload(Sender& sender, const FileEntry& entry, CFile& local, const FileStatus& scanned,
                   const std::string& temporaryName, std::optional<ModeToKeep> mode);
    void MayBeLeft(const std::string& temporaryName, bool left);
    std::optional<ModeToKeep> ModeToKeepFor(Sender& sender, std::size_t i);
    void RemoveLeftovers(CFtpConnection& connection, const std::string& folder,
                         const std::vector<RemoteEntry>& entries);
    void ModeKept(std::optional<ModeToKeep> mode, bool notSet);
    void NotePassiveSwitch(bool wasPassive, const CFtpConnection& connection);
    AfterFailure AfterFailureOf(Sender& sender, std::size_t i, const CInternetException& e, bool inPlace);
    bool StoresInPlace();
    bool TurnToStoringInPlace(Refusal refusal);
    void Named(bool inPlace);
    void Record(Sender& sender, std::size_t i, std::uint64_t size);
    void LeaveFlight(Sender& sender);
    void LeaveFlightLocked(Sender& sender);
    void LeaveOut(std::size_t i, std::string reason);
    void LeaveOutLocked(std::size_t i, std::string reason);
    void Notice(const std::string& text);
    void NoticeLocked(const std::string& text);
    void ReportProgress(Sender& sender, std::uint64_t fileDone, std::int64_t fileSize);
    void ShowProgressLocked(std::int64_t fileDone, std::int64_t fileSize);
    std::string LocalPath(const FileEntry& entry) const;
    void CheckCancel() const;

    CChangeTracker& m_tracker;
    CSerializedOwner m_owner;
    std::atomic<std::int32_t>& m_cancel;
    const MoreLogins* m_moreLogins = nullptr;
    const RetryWaits m_retryWaits;
    const TemporaryNames m_temporaryNames = TemporaryNames::ForNewRun();
    // The files' sizes in 64 bits, from the files themselves: the list
    // keeps only the low 32 bits of each.
    std::vector<std::uint64_t> m_sizes;

    // What the connections share, under m_mutex.
    std::mutex m_mutex;
    std::condition_variable m_released;
    std::size_t m_next = 0; // the next file of the list to hand out
    std::vector<Retry> m_retries; // files that failed, to go again
    std::vector<std::size_t> m_failures; // of each file, the times it failed for a reason that may pass
    std::set<std::string> m_mayBeLeft; // temporary copies a failed or cut off store may have left
    std::size_t m_senders = 0; // connections serving the list
    std::size_t m_inFlight = 0;
    bool m_largeInFlight = false;
    std::exception_ptr m_failure; // the first that ended a connection
    bool m_cancelled = false;
    std::vector<std::pair<std::size_t, NotSentFile>> m_leftOut;
    std::vector<std::string> m_sent;
    std::uint64_t m_bytesSent = 0;
    std::vector<std::string> m_notices;
    bool m_saveFailureNoticed = false;
    std::int64_t m_runInFlight = 0;
    std::int64_t m_runTotal = 0; // of the files to send, less those left out
    std::pair<std::int64_t, std::int64_t> m_shownFile; // the file's figures last shown
    std::atomic<bool> m_passive = false; // data connections must be passive
    // Whether files are stored straight under their names, and whether
    // only on trial, until the file that turned the run so lands.
    bool m_inPlace = false;
    bool m_inPlaceOnTrial = false;
    std::size_t m_renamed = 0; // files that took their names by a rename
    std::size_t m_modesSet = 0; // files that kept the mode of the copy they replaced
    bool m_modesUnknown = false; // the server will not tell or set modes
    std::int64_t m_started = 0; // the run's start, in seconds since 1970

    // The folders this run has asked the server to make, under
    // m_folderMutex, which is held while one is made.
    std::mutex m_folderMutex;
    std::map<std::string, FolderState> m_folders;

    // The modes of the files in each folder this run has listed, by name;
    // under m_listingMutex, which is held while one is listed.
    std::mutex m_listingMutex;
    std::map<std::string, std::map<std::string, std::optional<std::uint32_t>>> m_modes;

    std::vector<NotSentFile> m_notSent;
};

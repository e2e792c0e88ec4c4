#include "upload/SendList.h"

#include <algorithm>
#include <ctime>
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

// Files below this size cost more in round trips than in bytes on a home
// link; they share the connections, up to this many.
constexpr std::uint64_t kSharedBelow = 1024 * 1024;
constexpr std::size_t kConnections = 4;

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

std::string_view BaseName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
}

// "" for a file of the page folder itself.
std::string FolderOf(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

constexpr const char* kModesNotTold =
    "The server would not tell the permissions of its files, so a file sent over another gets the server's "
    "default permissions.";
constexpr const char* kModesNotSet =
    "The server would not set permissions, so a file sent over another gets the server's default permissions.";

// A temporary copy untouched for this long before the run belongs to a
// run that is over: a run in progress writes its copies as it goes.
constexpr std::int64_t kLeftoverAge = 10 * 60;

constexpr const char* kStoringInPlace =
    "The server refused to rename a file that was sent whole, so files are now stored straight under their own "
    "names, and a file cut short there stays cut short until it is sent again.";

} // namespace

CSendList::CSendList(CChangeTracker& tracker, IUploadOwner& owner, std::atomic<std::int32_t>& cancel,
                     RetryWaits retryWaits)
    : m_tracker(tracker), m_owner(owner), m_cancel(cancel), m_retryWaits(std::move(retryWaits))
{
}

// A host that fails a file now and then gets it again soon; one that is in
// trouble gets time to recover.
CSendList::RetryWaits CSendList::DefaultRetryWaits()
{
    using namespace std::chrono_literals;
    return {1s, 4s, 16s};
}

std::string CSendList::LocalPath(const FileEntry& entry) const
{
    return m_tracker.Folder() + GetFolderSeparator(m_tracker.Folder()) + entry.m_strName;
}

void CSendList::CheckCancel() const
{
    if (m_cancel)
        throw UploadCancelled();
}

bool CSendList::IsSmall(std::size_t i) const
{
    return m_sizes[i] < kSharedBelow;
}

void CSendList::SendAll(CFtpConnection& connection, const MoreLogins& moreLogins,
                        const RemoveLeftCopies& removeLeftCopies)
{
    m_sizes.reserve(m_tracker.ToSend().size());
    for (const FileEntry& entry : m_tracker.ToSend()) {
        std::uint64_t size = entry.m_dwSize;
        std::int64_t time = 0;
        GetFileStatus(LocalPath(entry), size, time);
        m_sizes.push_back(size);
        m_runTotal += static_cast<std::int64_t>(size);
    }
    m_failures.assign(m_sizes.size(), 0);
    m_senders = 1;
    if (moreLogins)
        m_moreLogins = &moreLogins;
    m_passive = connection.IsPassive();
    m_started = static_cast<std::int64_t>(std::time(nullptr));
    Sender first{&connection, nullptr};
    std::vector<std::thread> helpers;
    try {
        // The first file shows whether data connections must be passive,
        // and the server has the login's folder ready before more logins.
        std::size_t i = 0;
        if (Take(i))
            SendTaken(first, i);
        if (m_moreLogins)
            StartHelpers(helpers);
        Serve(first);
    } catch (...) {
        Stop(std::current_exception());
    }
    for (std::thread& helper : helpers)
        helper.join();
    if (!m_mayBeLeft.empty() && removeLeftCopies)
        removeLeftCopies(std::vector<std::string>(m_mayBeLeft.begin(), m_mayBeLeft.end()));

    std::stable_sort(m_leftOut.begin(), m_leftOut.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [index, file] : m_leftOut)
        m_notSent.push_back(std::move(file));
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_cancelled)
        throw UploadCancelled();
}

// Each helper logs in on its own thread, so that the logins overlap the
// files that go meanwhile; one the server refuses leaves its share to the
// others.
void CSendList::StartHelpers(std::vector<std::thread>& helpers)
{
    std::size_t small = 0;
    for (std::size_t i = m_next; i < m_sizes.size(); ++i)
        small += IsSmall(i);
    const std::size_t count = std::min<std::size_t>(kConnections - 1, small > 0 ? small - 1 : 0);
    for (std::size_t n = 0; n < count; ++n) {
        try {
            helpers.emplace_back([this] {
                try {
                    Sender sender{nullptr, (*m_moreLogins)(m_passive)};
                    if (!sender.own)
                        return;
                    sender.connection = sender.own.get();
                    {
                        std::lock_guard lock(m_mutex);
                        ++m_senders;
                    }
                    Serve(sender);
                    sender.connection->Close();
                } catch (...) {
                    Stop(std::current_exception());
                }
            });
        } catch (const std::system_error&) {
            return; // no thread to be had: the connections there are do the work
        }
    }
}

void CSendList::Serve(Sender& sender)
{
    std::size_t i = 0;
    while (Take(i)) {
        bool loggedIn = false;
        try {
            loggedIn = LogInAgainIfUnsound(sender);
        } catch (...) {
            Release(sender, i);
            throw;
        }
        if (!loggedIn) {
            // Its file goes to another connection.
            GiveBack(i);
            Release(sender, i);
            return;
        }
        SendTaken(sender, i);
    }
}

// A connection that a file's failure left unfit, or whose file failed for
// a reason that may pass, makes way for a fresh login; its own goes first,
// so that a server that allows few logins has one for it. False when the
// server takes none and other connections go on: this one is given up.
// The last connection tries again after the waits of a failed file: a
// server may still count the login that dropped, or a helper's login may
// hold the place and take over.
bool CSendList::LogInAgainIfUnsound(Sender& sender)
{
    if (sender.connection->IsSound() && !sender.freshLogin)
        return true;
    sender.freshLogin = false;
    sender.connection->Close();
    sender.own.reset();
    for (std::size_t tries = 0;; ++tries) {
        if (m_moreLogins)
            sender.own = (*m_moreLogins)(m_passive);
        if (sender.own) {
            sender.connection = sender.own.get();
            return true;
        }
        std::unique_lock lock(m_mutex);
        if (m_senders > 1) {
            --m_senders;
            return false;
        }
        if (!m_moreLogins || tries == m_retryWaits.size())
            throw CInternetException(ERROR_FTP_DROPPED, "the connection failed, and the server allowed no new login");
        WaitUnlessCancelled(lock, Clock::now() + m_retryWaits[tries]);
    }
}

// Woken at least every tenth of a second: a user's Cancel wakes no one.
void CSendList::WaitUnlessCancelled(std::unique_lock<std::mutex>& lock, Clock::time_point until)
{
    using namespace std::chrono_literals;
    for (Clock::time_point now = Clock::now(); now < until; now = Clock::now()) {
        CheckCancel();
        m_released.wait_until(lock, std::min(until, now + 100ms));
    }
    CheckCancel();
}

// A file handed out that its connection cannot send after all.
void CSendList::GiveBack(std::size_t i)
{
    std::lock_guard lock(m_mutex);
    m_retries.push_back({i, Clock::now()});
}

// The next file for a connection that is free, once it may go: a file that
// failed, once its wait is over, else the next of the list. False when
// every file is done with.
bool CSendList::Take(std::size_t& i)
{
    using namespace std::chrono_literals;
    std::unique_lock lock(m_mutex);
    for (;;) {
        CheckCancel();
        const Clock::time_point now = Clock::now();
        Clock::time_point wake = now + 100ms; // a user's Cancel wakes no one
        for (auto retry = m_retries.begin(); retry != m_retries.end(); ++retry) {
            if (retry->notBefore <= now && MayGo(retry->index)) {
                i = retry->index;
                m_retries.erase(retry);
                HandOut(i);
                return true;
            }
            wake = std::min(wake, std::max(retry->notBefore, now + 1ms));
        }
        if (m_next < m_sizes.size() && MayGo(m_next)) {
            i = m_next++;
            HandOut(i);
            return true;
        }
        if (m_next == m_sizes.size() && m_retries.empty())
            return false;
        m_released.wait_until(lock, wake);
    }
}

// A large file waits until nothing else is on its way, and goes alone.
bool CSendList::MayGo(std::size_t i) const
{
    return !m_largeInFlight && (IsSmall(i) || m_inFlight == 0);
}

void CSendList::HandOut(std::size_t i)
{
    ++m_inFlight;
    m_largeInFlight = !IsSmall(i);
}

// Sends a file that Take handed out, and hands it back however it ends.
void CSendList::SendTaken(Sender& sender, std::size_t i)
{
    try {
        SendFile(sender, i);
    } catch (...) {
        Release(sender, i);
        throw;
    }
    Release(sender, i);
}

void CSendList::Release(Sender& sender, std::size_t i)
{
    std::lock_guard lock(m_mutex);
    --m_inFlight;
    if (!IsSmall(i))
        m_largeInFlight = false;
    LeaveFlightLocked(sender);
    m_released.notify_all();
}

void CSendList::SendFile(Sender& sender, std::size_t i)
{
    const FileEntry& entry = m_tracker.ToSend()[i];
    const std::string path = LocalPath(entry);
    // The server's copy of such a file would be taken for what a run left
    // behind.
    if (IsTemporaryName(BaseName(entry.m_strName))) {
        LeaveOut(i, "its name has the form of the copies Tolvark stores on the server while a file goes");
        return;
    }
    if (!MakeFolders(*sender.connection, i))
        return;
    // Twice at most: once more under the file's own name when the run
    // turned to storing so.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::optional<CFile> local;
        try {
            local.emplace(CFile::OpenForReading(path));
        } catch (const CFileException&) {
            LeaveOut(i, "it cannot be opened");
            return;
        }
        const FileStatus opened = local->GetStatus();
        if (!MatchesScan(entry, opened)) {
            LeaveOut(i, "it changed after the scan");
            return;
        }
        const bool inPlace = StoresInPlace();
        const std::string temporaryName = inPlace ? std::string() : m_temporaryNames.For(entry.m_strName);
        Outcome outcome = Outcome::changed;
        try {
            const std::optional<ModeToKeep> mode = ModeToKeepFor(sender, i);
            outcome = Upload(sender, entry, *local, opened, temporaryName, mode);
        } catch (const CInternetException& e) {
            // A refusal leaves the connection able to remove the copy,
            // and it has.
            if (e.m_dwError == ERROR_INTERNET_EXTENDED_ERROR)
                MayBeLeft(temporaryName, false);
            // What went of it is no longer on its way, before the run's
            // whole may lose the file.
            LeaveFlight(sender);
            switch (AfterFailureOf(sender, i, e, inPlace)) {
            case AfterFailure::leftOut:
            case AfterFailure::later:
                return;
            case AfterFailure::sendAgain:
                continue;
            case AfterFailure::endRun:
                throw;
            }
        }
        if (outcome == Outcome::changed) {
            LeaveFlight(sender);
            LeaveOut(i, "it changed while it was sent");
            return;
        }
        Named(inPlace);
        m_owner.SetStatusText(entry.m_strName + " sent");
        Record(sender, i, opened.size);
        m_owner.OnFileSent(entry.m_strName, static_cast<std::int64_t>(opened.size));
        CheckCancel();
        return;
    }
}

// A file the server would not take costs the run that file alone.
CSendList::AfterFailure CSendList::AfterFailureOf(Sender& sender, std::size_t i, const CInternetException& e,
                                                  bool inPlace)
{
    if (e.m_dwError == ERROR_INTERNET_INVALID_URL) {
        LeaveOut(i, "FTP cannot carry its name");
        return AfterFailure::leftOut;
    }
    if (e.m_dwError == ERROR_FTP_DROPPED || e.m_dwError == ERROR_INTERNET_TIMEOUT || e.Refused() == Refusal::notNow)
        return TryAgainLater(sender, i, e);
    if (e.m_dwError != ERROR_INTERNET_EXTENDED_ERROR)
        return AfterFailure::endRun;
    if (FolderCouldNotBeMade(i))
        return AfterFailure::leftOut;
    switch (e.Refused()) {
    case Refusal::rename:
    case Refusal::renameUnknown:
        if (TurnToStoringInPlace(e.Refused()))
            return AfterFailure::sendAgain;
        LeaveOut(i, "the server would not give it its name: " + e.Detail());
        return AfterFailure::leftOut;
    case Refusal::thisFile:
        if (inPlace) {
            // Refused under its own name as well: the name was the
            // trouble, not the rename.
            std::lock_guard lock(m_mutex);
            if (m_inPlaceOnTrial)
                m_inPlace = m_inPlaceOnTrial = false;
        }
        LeaveOut(i, "the server refused it: " + e.Detail());
        return AfterFailure::leftOut;
    default:
        return AfterFailure::endRun;
    }
}

// A failure that may pass: the file goes again on a fresh login after a
// wait, a few times, and the run goes on meanwhile. A connection that
// cannot log in again ends the run (LogInAgainIfUnsound).
CSendList::AfterFailure CSendList::TryAgainLater(Sender& sender, std::size_t i, const CInternetException& e)
{
    if (!m_moreLogins)
        return AfterFailure::endRun;
    sender.freshLogin = true;
    std::lock_guard lock(m_mutex);
    std::size_t& failures = m_failures[i];
    if (failures < m_retryWaits.size()) {
        m_retries.push_back({i, Clock::now() + m_retryWaits[failures++]});
        return AfterFailure::later;
    }
    LeaveOutLocked(i, "it failed " + std::to_string(failures + 1) + " times; the last time: " +
                          (e.Detail().empty() ? std::string("the connection broke off") : e.Detail()));
    return AfterFailure::leftOut;
}

bool CSendList::StoresInPlace()
{
    std::lock_guard lock(m_mutex);
    return m_inPlace;
}

// A server that will not rename has the run's files stored straight under
// their own names: one that has no rename, or one that refused the rename
// of every file so far. True when the file is to go again so.
bool CSendList::TurnToStoringInPlace(Refusal refusal)
{
    std::lock_guard lock(m_mutex);
    if (refusal == Refusal::renameUnknown) {
        m_inPlace = true;
        m_inPlaceOnTrial = false;
        NoticeLocked(kStoringInPlace);
        return true;
    }
    if (m_renamed > 0)
        return false;
    if (!m_inPlace)
        m_inPlace = m_inPlaceOnTrial = true;
    return true;
}

// A file reached its name: by a rename, which shows that the server
// renames, or stored straight under it, which confirms a run on trial.
void CSendList::Named(bool inPlace)
{
    std::lock_guard lock(m_mutex);
    if (!inPlace) {
        ++m_renamed;
    } else if (m_inPlaceOnTrial) {
        m_inPlaceOnTrial = false;
        NoticeLocked(kStoringInPlace);
    }
}

// The folders of the file's path (a file of a subfolder: "img/logo.gif")
// are made once a run, parents first, before its first file; a server
// refuses one that is there already as it refuses one it cannot make.
// False when the file is not to be sent: a folder of its path could not be
// made. The other connections wait meanwhile for a folder of their own
// files' paths, which may be this one.
bool CSendList::MakeFolders(CFtpConnection& connection, std::size_t i)
{
    const std::string& name = m_tracker.ToSend()[i].m_strName;
    if (name.find('/') == std::string::npos)
        return true;
    std::lock_guard lock(m_folderMutex);
    for (std::size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash + 1)) {
        const std::string folder = name.substr(0, slash);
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
            LeaveOut(i, "its folder could not be made on the server");
            return false;
        }
    }
    return true;
}

// A store the server refused in a folder it had refused to make: the
// folder is not there, and its files go nowhere in this run. Once for the
// folder, the user hears why.
bool CSendList::FolderCouldNotBeMade(std::size_t i)
{
    std::lock_guard lock(m_folderMutex);
    const auto folder = m_folders.find(FolderOf(m_tracker.ToSend()[i].m_strName));
    if (folder == m_folders.end() || folder->second == FolderState::made)
        return false;
    if (folder->second == FolderState::refused) {
        folder->second = FolderState::unusable;
        Notice("The folder " + folder->first + " could not be made on the server, so its files were not sent.");
    }
    LeaveOut(i, "its folder could not be made on the server");
    return true;
}

// Sends the opened file's bytes under the entry's name. The figures follow
// what the server has taken, never what only waits in the machine to go.
CSendList::Outcome CSendList::Upload(Sender& sender, const FileEntry& entry, CFile& local, const FileStatus& opened,
                                     const std::string& temporaryName, std::optional<ModeToKeep> mode)
{
    const auto fileSize = static_cast<std::int64_t>(opened.size);
    m_owner.SetStatusText("Opening " + entry.m_strName);
    CFtpConnection& connection = *sender.connection;
    const bool wasPassive = connection.IsPassive();
    MayBeLeft(temporaryName, true);
    std::unique_ptr<CInternetFile> remote = connection.OpenFile(entry.m_strName, temporaryName, mode);
    NotePassiveSwitch(wasPassive, connection);
    m_owner.SetStatusText("Sending " + entry.m_strName + " ...");
    m_owner.OnFileStarted(entry.m_strName, fileSize);
    // Reported when it moves, whether a wait on the server or the reading
    // loop finds it moved: acknowledgements come a gathered piece at a
    // time, not a chunk at a time.
    std::optional<std::uint64_t> reported;
    auto report = [&](std::uint64_t taken) {
        if (taken != reported) {
            ReportProgress(sender, taken, fileSize);
            reported = taken;
        }
    };
    remote->SetProgressListener(report);

    CArchive reader(local, CArchive::load, kReadBuffer);
    char chunk[kChunk];
    bool whole = true;
    for (std::int64_t fileCount = 0; fileCount < fileSize && whole;) {
        CheckCancel();
        report(remote->BytesTaken());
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
        MayBeLeft(temporaryName, false);
        return Outcome::changed;
    }
    remote->Close();
    MayBeLeft(temporaryName, false);
    ModeKept(mode, remote->ModeNotSet());
    return Outcome::sent;
}

// Until its store ends, a temporary copy may be left on the server by a
// connection that goes down with it.
void CSendList::MayBeLeft(const std::string& temporaryName, bool left)
{
    if (temporaryName.empty())
        return;
    std::lock_guard lock(m_mutex);
    if (left)
        m_mayBeLeft.insert(temporaryName);
    else
        m_mayBeLeft.erase(temporaryName);
}

void CSendList::NotePassiveSwitch(bool wasPassive, const CFtpConnection& connection)
{
    if (connection.IsPassive() && !wasPassive) {
        m_passive = true;
        m_owner.SetStatusText("Passive mode");
        m_owner.RememberPassiveMode();
    }
}

// The mode of the copy the file replaces, from its folder's listing, made
// once a run; none for a new file, and none once the server has shown
// that it will not tell or set modes. A folder this run made holds no
// copy to replace.
std::optional<ModeToKeep> CSendList::ModeToKeepFor(Sender& sender, std::size_t i)
{
    const std::string& name = m_tracker.ToSend()[i].m_strName;
    const std::string folder = FolderOf(name);
    {
        std::lock_guard lock(m_folderMutex);
        const auto made = m_folders.find(folder);
        if (made != m_folders.end() && made->second == FolderState::made)
            return std::nullopt;
    }
    std::lock_guard lock(m_listingMutex);
    auto listed = m_modes.find(folder);
    if (listed == m_modes.end()) {
        const bool wasPassive = sender.connection->IsPassive();
        const std::optional<std::vector<RemoteEntry>> entries = sender.connection->ListFolder(folder);
        NotePassiveSwitch(wasPassive, *sender.connection);
        std::map<std::string, std::optional<std::uint32_t>> modes;
        if (entries) {
            for (const RemoteEntry& entry : *entries)
                modes[entry.name] = entry.mode;
            RemoveLeftovers(*sender.connection, folder, *entries);
        } else if (folder.empty()) {
            // A subfolder may not be there to list; the login folder is.
            Notice(kModesNotTold);
        }
        listed = m_modes.emplace(folder, std::move(modes)).first;
    }
    const auto file = listed->second.find(std::string(BaseName(name)));
    if (file == listed->second.end())
        return std::nullopt;
    std::lock_guard runLock(m_mutex);
    if (m_modesUnknown)
        return std::nullopt;
    if (!file->second) {
        m_modesUnknown = true;
        NoticeLocked(kModesNotTold);
        return std::nullopt;
    }
    return ModeToKeep{*file->second, m_modesSet > 0};
}

// Copies of Tolvark's form that no run in progress writes: a run killed
// or cancelled left them, and they would stay there for ever, open to
// download.
void CSendList::RemoveLeftovers(CFtpConnection& connection, const std::string& folder,
                                const std::vector<RemoteEntry>& entries)
{
    for (const RemoteEntry& entry : entries)
        if (IsTemporaryName(entry.name) && !m_temporaryNames.IsOwn(entry.name) && entry.modified &&
            *entry.modified < m_started - kLeftoverAge)
            connection.RemoveFile(folder.empty() ? entry.name : folder + "/" + entry.name);
}

void CSendList::ModeKept(std::optional<ModeToKeep> mode, bool notSet)
{
    if (!mode)
        return;
    std::lock_guard lock(m_mutex);
    if (notSet) {
        m_modesUnknown = true;
        NoticeLocked(kModesNotSet);
    } else {
        ++m_modesSet;
    }
}

// Until the server's final reply, a file never shows complete. The run's
// figure counts what the server has taken of every file on its way.
void CSendList::ReportProgress(Sender& sender, std::uint64_t fileDone, std::int64_t fileSize)
{
    const auto done = std::min(static_cast<std::int64_t>(fileDone), std::max<std::int64_t>(fileSize - 1, 0));
    std::lock_guard lock(m_mutex);
    m_runInFlight += done - static_cast<std::int64_t>(sender.taken);
    sender.taken = static_cast<std::uint64_t>(done);
    ShowProgressLocked(done, fileSize);
}

void CSendList::ShowProgressLocked(std::int64_t fileDone, std::int64_t fileSize)
{
    m_shownFile = {fileDone, fileSize};
    m_owner.ShowProgress(fileDone, fileSize, static_cast<std::int64_t>(m_bytesSent) + m_runInFlight, m_runTotal);
}

void CSendList::Record(Sender& sender, std::size_t i, std::uint64_t size)
{
    std::lock_guard lock(m_mutex);
    LeaveFlightLocked(sender);
    m_bytesSent += size;
    // The server has it whole.
    ShowProgressLocked(static_cast<std::int64_t>(size), static_cast<std::int64_t>(size));
    m_sent.push_back(m_tracker.ToSend()[i].m_strName);
    m_tracker.AcceptEntry(i);
    if (!m_tracker.SaveFailure().empty() && !m_saveFailureNoticed) {
        m_saveFailureNoticed = true;
        NoticeLocked(m_tracker.SaveFailure() +
                     ". The files sent are on the server, but the next run sends them again.");
    }
}

// The sender's file is done with: what went of it is no longer on its way.
// A file sent counts as sent in the same step, so that the run's figure
// never goes back.
void CSendList::LeaveFlight(Sender& sender)
{
    std::lock_guard lock(m_mutex);
    LeaveFlightLocked(sender);
}

void CSendList::LeaveFlightLocked(Sender& sender)
{
    m_runInFlight -= static_cast<std::int64_t>(sender.taken);
    sender.taken = 0;
}

// A file the run does not send.
void CSendList::LeaveOut(std::size_t i, std::string reason)
{
    std::lock_guard lock(m_mutex);
    LeaveOutLocked(i, std::move(reason));
}

// The run's whole is what it sends: a file left out leaves it, so that the
// figures read complete when the run is.
void CSendList::LeaveOutLocked(std::size_t i, std::string reason)
{
    m_leftOut.push_back({i, {m_tracker.ToSend()[i].m_strName, std::move(reason)}});
    m_runTotal -= static_cast<std::int64_t>(m_sizes[i]);
    ShowProgressLocked(m_shownFile.first, m_shownFile.second);
}

void CSendList::Notice(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    NoticeLocked(text);
}

void CSendList::NoticeLocked(const std::string& text)
{
    if (std::find(m_notices.begin(), m_notices.end(), text) == m_notices.end())
        m_notices.push_back(text);
}

// The first failure of a connection ends the run: the others stop as at a
// Cancel, and their own failures that follow from it are not the run's.
void CSendList::Stop(std::exception_ptr reason)
{
    bool cancelled = false;
    try {
        std::rethrow_exception(reason);
    } catch (const UploadCancelled&) {
        cancelled = true;
    } catch (const CInternetException& e) {
        cancelled = e.m_dwError == ERROR_INTERNET_OPERATION_CANCELLED;
    } catch (...) {
    }
    std::lock_guard lock(m_mutex);
    if (cancelled) {
        m_cancelled = true;
    } else if (!m_failure) {
        m_failure = reason;
        m_cancel = 1;
    }
    m_released.notify_all();
}

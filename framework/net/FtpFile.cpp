#include "framework/net/FtpFile.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/net/CurlErrorCodes.h"
#include "framework/net/CurlTransfer.h"
#include "framework/net/FtpControlConnection.h"
#include "framework/net/InternetErrors.h"

namespace {

using namespace std::chrono_literals;

// While the last bytes of a file drain to the server curl has nothing to
// wait for; the socket is looked at soon after the last write, then less
// and less often.
constexpr auto kFirstDrainLook = 1ms;
constexpr auto kLastDrainLook = 50ms;

// How late a cancel or a stall is seen at most while curl waits.
constexpr auto kLongestWait = 100ms;

// Tidying up after a failure waits no longer than this for the server.
constexpr auto kTidyingTimeout = 2s;

} // namespace

FtpFile::FtpFile(std::shared_ptr<FtpControlConnection> control, std::string name, std::string temporaryName,
                 std::optional<ModeToKeep> mode)
    : m_control(std::move(control)),
      m_name(std::move(name)),
      m_temporaryName(std::move(temporaryName)),
      m_mode(mode),
      // Bytes are gathered into pieces of the size curl takes at once;
      // each piece costs one round of driving curl.
      m_pieceSize(m_control->PieceSize()),
      m_buffer(new char[m_pieceSize])
{
    m_transfer = m_control->NewStore(m_temporaryName.empty() ? m_name : m_temporaryName,
                                     {&FtpFile::Read, &FtpFile::OnCurlProgress, this},
                                     m_mode ? std::optional<std::uint32_t>(m_mode->bits) : std::nullopt);
    m_lastAdvance = Clock::now();
    // Curl asks for the first bytes only once the server has answered the
    // STOR with a preliminary reply and the data connection is up; a
    // refusal ends the transfer before that.
    if (DriveUntil([this] { return m_asked; }, StartWakeSocket()))
        Fail();
}

FtpFile::~FtpFile()
{
    if (m_state == State::open)
        Abandon();
}

void FtpFile::Write(const void* data, std::size_t size)
{
    if (m_state == State::open && size <= m_pieceSize - m_gathered) {
        std::memcpy(m_buffer.get() + m_gathered, data, size);
        m_gathered += size;
        return;
    }
    WriteThrough(static_cast<const char*>(data), size);
}

void FtpFile::Close()
{
    if (m_state == State::closed)
        return;
    ThrowUnlessOpen();
    Finish();
    CheckHeldWhole();
    CheckModeSet();
    Rename();
}

// A copy that would go live with other permissions than the one it
// replaces (a private file readable by all, a script that no longer runs)
// does not take the name, once the server has shown that it sets them.
void FtpFile::CheckModeSet()
{
    if (!m_mode)
        return;
    const auto [reply, line] = m_control->ModeReply();
    if (reply >= 200 && reply < 300)
        return;
    if (!m_mode->proven) {
        m_modeNotSet = true;
        return;
    }
    RefuseWhole(line.empty() ? "the server did not set its permissions" : line, Refusal::thisFile);
}

// A server may say the file is complete when it holds only part of it:
// before the file takes its name, the server's own size of it must be
// what was sent. A server that cannot tell is taken at its word.
void FtpFile::CheckHeldWhole()
{
    const std::optional<std::uint64_t> held = m_control->StoredSize();
    if (!held || *held == m_handedTotal)
        return;
    RefuseWhole("the server holds " + std::to_string(*held) + " bytes of the file's " + std::to_string(m_handedTotal),
                Refusal::thisFile);
}

// The server has the whole file, under the temporary name, and refused
// what would have made it live: the copy goes, the old one keeps the name,
// and the connection holds.
void FtpFile::RefuseWhole(const std::string& detail, Refusal refusal)
{
    RemoveTemporaryCopy();
    m_failure.emplace(ERROR_INTERNET_EXTENDED_ERROR, detail, refusal);
    m_state = State::failed;
    throw *m_failure;
}

void FtpFile::Discard()
{
    if (m_state == State::closed)
        return;
    ThrowUnlessOpen();
    Finish();
    RemoveTemporaryCopy();
}

void FtpFile::RemoveTemporaryCopy()
{
    if (!m_temporaryName.empty())
        m_control->Remove(m_temporaryName, kTidyingTimeout);
}

void FtpFile::Rename()
{
    if (m_temporaryName.empty())
        return;
    const FtpControlConnection::CommandAnswer answer = m_control->Rename(m_temporaryName, m_name);
    if (answer.result == FtpControlConnection::CommandResult::failed && m_control->Cancelled())
        throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, "cancelled");
    if (answer.result == FtpControlConnection::CommandResult::failed)
        throw CInternetException(ERROR_FTP_DROPPED, "the connection went while the file was renamed");
    if (answer.result == FtpControlConnection::CommandResult::refused)
        RefuseWhole(answer.words, RefusalOfReply(answer.reply, true));
}

std::size_t FtpFile::Read(char* to, std::size_t size, std::size_t count, void* file)
{
    FtpFile& self = *static_cast<FtpFile*>(file);
    self.m_asked = true;
    const std::size_t available = self.m_gathered - self.m_handedOut;
    if (available == 0) {
        if (self.m_ending)
            return 0;
        self.m_paused = true;
        return CURL_READFUNC_PAUSE;
    }
    const std::size_t n = std::min(available, size * count);
    std::memcpy(to, self.m_buffer.get() + self.m_handedOut, n);
    self.m_handedOut += n;
    self.m_handedTotal += n;
    return n;
}

// Curl calls this at least once a second, also while it waits inside for
// the server's final reply, where only it can end the wait.
int FtpFile::OnCurlProgress(void* file, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    FtpFile& self = *static_cast<FtpFile*>(file);
    if (self.m_control->Cancelled()) {
        self.m_cancelled = true;
        self.m_control->Sockets().AbortDataConnection();
        return 1;
    }
    return 0;
}

void FtpFile::WriteThrough(const char* data, std::size_t size)
{
    ThrowUnlessOpen();
    while (size > 0) {
        if (m_gathered == m_pieceSize)
            SendGathered();
        const std::size_t n = std::min(size, m_pieceSize - m_gathered);
        std::memcpy(m_buffer.get() + m_gathered, data, n);
        m_gathered += n;
        data += n;
        size -= n;
    }
}

// Returns once curl has taken every gathered byte; they may still be on
// their way while the writer gathers the next ones.
void FtpFile::SendGathered()
{
    m_handedOut = 0;
    Resume();
    if (DriveUntil([this] { return m_handedOut == m_gathered; }))
        Fail();
    m_gathered = 0;
    m_handedOut = 0;
}

// Returns once the server has acknowledged every byte of the file, so that
// the wait for its final reply starts only when nothing is left to send.
void FtpFile::Drain()
{
    Resume();
    auto drained = [&] { return m_handedOut == m_gathered && m_taken == m_handedTotal; };
    for (auto look = kFirstDrainLook; !drained(); look = std::min(2 * look, kLastDrainLook)) {
        // One round of curl's work and one wait of at most `look`.
        int rounds = 0;
        const bool finished = m_transfer->Drive([&] { return Watch() || drained() || ++rounds > 1; }, look);
        FailIfWatchStopped();
        if (finished)
            Fail();
    }
}

// Ends the store with the server's final reply; the file is then whole on
// the server, under the name it was stored as.
void FtpFile::Finish()
{
    Drain();
    m_ending = true;
    Resume();
    DriveUntil([] { return false; });
    if (m_transfer->Result() != CURLE_OK)
        Fail();
    m_taken = m_handedTotal;
    m_state = State::closed;
}

// Lets curl work until `done` holds or the transfer ends; returns whether
// it ended. A cancel or a stall fails the file.
bool FtpFile::DriveUntil(const std::function<bool()>& done, curl_socket_t alsoWake)
{
    const bool finished = m_transfer->Drive([&] { return Watch() || done(); }, kLongestWait, alsoWake);
    FailIfWatchStopped();
    return finished;
}

// Over FTPS, curl shakes hands on the data connection while the server,
// which does so only once it has the store, answers the store's first
// commands on the control connection; curl then names only the data
// connection to wait on, and would hear the answer only when the wait runs
// out.
curl_socket_t FtpFile::StartWakeSocket() const
{
    return m_control->Sockets().ControlSocket();
}

void FtpFile::FailIfWatchStopped()
{
    if (m_cancelled)
        Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    if (m_serverCannotConnect) {
        m_control->NoteActiveConnectionFailed();
        Fail(ERROR_INTERNET_TIMEOUT);
    }
    if (m_stalled)
        Fail(ERROR_INTERNET_TIMEOUT);
    // A server that refuses a file part-way answers before it resets.
    if (m_cutOff)
        Fail(m_control->Sockets().ServerAnswerUnread() ? ERROR_INTERNET_EXTENDED_ERROR : ERROR_FTP_DROPPED);
}

// Follows what the server has acknowledged of the data connection. Only
// that is progress: a kernel's send buffer can hold seconds of a slow
// line, so bytes written to the socket say nothing of the server. True
// when the driving must stop: the run asked to, or the server has taken
// nothing for the whole timeout while bytes were waiting for it.
bool FtpFile::Watch()
{
    if (m_control->Cancelled()) {
        m_cancelled = true;
        return true;
    }
    if (!m_asked) {
        m_serverCannotConnect = m_control->ServerCannotConnectBack(*m_transfer);
        return m_serverCannotConnect;
    }
    curl_off_t written = 0;
    curl_easy_getinfo(m_transfer->Easy(), CURLINFO_SIZE_UPLOAD_T, &written);
    const std::uint64_t unacknowledged = m_control->Sockets().UnacknowledgedData();
    const auto sent = static_cast<std::uint64_t>(std::max<curl_off_t>(written, 0));
    const std::uint64_t taken = sent > unacknowledged ? sent - unacknowledged : 0;
    const Clock::time_point now = Clock::now();
    if (taken > m_taken) {
        Taken(taken);
        m_lastAdvance = now;
    } else if (BytesOnTheWay() == 0) {
        m_lastAdvance = now;
    } else if (m_control->Sockets().DataConnectionEndedByServer()) {
        m_cutOff = true;
        return true;
    } else if (now - m_lastAdvance >= m_control->Timeout()) {
        m_stalled = true;
        return true;
    }
    return false;
}

std::uint64_t FtpFile::BytesOnTheWay() const
{
    return m_handedTotal + (m_gathered - m_handedOut) - m_taken;
}

void FtpFile::Resume()
{
    if (m_paused) {
        m_paused = false;
        curl_easy_pause(m_transfer->Easy(), CURLPAUSE_CONT);
    }
}

void FtpFile::ThrowUnlessOpen() const
{
    if (m_state == State::failed)
        throw *m_failure;
    if (m_state == State::closed)
        throw std::logic_error("Write on a closed Internet file");
}

// Nothing more waits on a connection that failed a file, so that the run
// ends at once; where it is still sound, the temporary copy goes first. A
// store the server refused before any byte leaves the connection as sound
// as it was: the run may go on with other files.
void FtpFile::Fail(std::optional<std::uint32_t> error)
{
    bool refusedAtOpen = false;
    if (m_state == State::open && !error) {
        if (!m_control->Passive() && ActiveConnectionFailed(m_transfer->Result(), m_transfer->Reply()))
            m_control->NoteActiveConnectionFailed();
        const std::uint32_t code = StoreErrorCode(m_transfer->Result(), m_transfer->Reply(),
                                                  m_control->Sockets().ServerAnswerUnread());
        m_failure.emplace(code, m_control->FailureDetail(*m_transfer),
                          code == ERROR_INTERNET_EXTENDED_ERROR
                              ? RefusalOfReply(m_control->FailureReply(*m_transfer), false)
                              : Refusal::none);
        refusedAtOpen = !m_asked && StoreRefused(m_transfer->Result());
        if (code == ERROR_INTERNET_EXTENDED_ERROR && m_asked)
            RemoveTemporaryCopy();
    } else if (m_state == State::open) {
        m_failure.emplace(*error, m_cancelled             ? "cancelled"
                                  : m_stalled             ? "the server stalled"
                                  : m_serverCannotConnect ? "the server did not connect back"
                                                          : "the server ended the data connection");
        m_control->Sockets().AbortDataConnection();
        m_transfer.reset();
    }
    m_state = State::failed;
    if (!refusedAtOpen)
        m_control->MarkFailed();
    throw *m_failure;
}

// Torn down, not finished: a data connection that ended normally would let
// the server take what it has as the whole file.
void FtpFile::Abandon()
{
    m_control->Sockets().AbortDataConnection();
    m_control->MarkFailed();
    m_transfer.reset();
    m_state = State::failed;
}

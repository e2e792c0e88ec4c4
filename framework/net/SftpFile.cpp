#include "framework/net/SftpFile.h"

#include <stdexcept>

#include "framework/net/InternetErrors.h"
#include "framework/net/SftpSession.h"
#include "framework/net/SftpWire.h"

namespace {

// The data of one write request: what every SFTP server takes, and what
// OpenSSH's sftp sends.
constexpr std::size_t kPieceSize = 32 * 1024;

// The most data on its way unanswered, as OpenSSH's sftp has it: 64 write
// requests. On a link with a round trip of 30 ms that allows 66 MB/s.
constexpr std::uint64_t kMostOnTheWay = 64 * kPieceSize;

std::string StatusWords(const SftpSession::Reply& reply)
{
    if (!reply.message.empty())
        return reply.message;
    switch (reply.status) {
    case sftp::kNoSuchFile:
        return "no such file or folder";
    case sftp::kPermissionDenied:
        return "permission denied";
    default:
        return "failure " + std::to_string(reply.status);
    }
}

} // namespace

SftpFile::SftpFile(std::shared_ptr<SftpSession> session, std::string name, std::string temporaryName,
                   std::optional<ModeToKeep> mode)
    : m_session(std::move(session)),
      m_name(std::move(name)),
      m_temporaryName(std::move(temporaryName)),
      m_mode(mode)
{
    m_gathered.reserve(kPieceSize);
    m_session->Tell("> open " + Target());
    const SftpSession::Reply reply = m_session->Call([&](std::uint32_t id) {
        return sftp::PacketWriter(sftp::kOpen)
            .U32(id)
            .String(Target())
            .U32(sftp::kOpenWrite | sftp::kOpenCreate | sftp::kOpenTruncate)
            .NoAttributes()
            .Finish();
    });
    if (reply.type != sftp::kHandle) {
        m_state = State::failed;
        Refused("open " + Target(), StatusWords(reply), Refusal::thisFile);
    }
    m_handle = reply.handle;
}

// Torn down, not closed: a file closed half-way would be taken as whole.
SftpFile::~SftpFile()
{
    if (m_state == State::open)
        m_session->Abort();
}

void SftpFile::Guarded(const std::function<void()>& step)
{
    if (m_state == State::failed)
        throw *m_failure;
    if (m_state == State::closed)
        throw std::logic_error("Write on a closed Internet file");
    try {
        step();
    } catch (const CInternetException& e) {
        m_state = State::failed;
        m_failure = e;
        throw;
    }
}

void SftpFile::Write(const void* data, std::size_t size)
{
    if (m_state == State::open && size <= kPieceSize - m_gathered.size()) {
        m_gathered.append(static_cast<const char*>(data), size);
        return;
    }
    Guarded([&] {
        auto bytes = static_cast<const char*>(data);
        while (size > 0) {
            const std::size_t n = std::min(size, kPieceSize - m_gathered.size());
            m_gathered.append(bytes, n);
            bytes += n;
            size -= n;
            if (m_gathered.size() == kPieceSize)
                SendGathered();
        }
    });
}

void SftpFile::SendGathered()
{
    if (m_gathered.empty())
        return;
    WaitForAnswers(kMostOnTheWay - m_gathered.size());
    const std::uint32_t id = m_session->Send([&](std::uint32_t request) {
        return sftp::PacketWriter(sftp::kWrite).U32(request).String(m_handle).U64(m_offset).String(m_gathered).Finish();
    });
    m_onTheWay.push_back({id, m_gathered.size()});
    m_bytesOnTheWay += m_gathered.size();
    m_offset += m_gathered.size();
    m_gathered.clear();
    m_session->Drive();
    CollectAnswers();
    if (m_writeRefused)
        EndRefused();
}

// The server answers writes in the order it took them.
void SftpFile::CollectAnswers()
{
    std::uint64_t taken = m_taken;
    while (!m_onTheWay.empty()) {
        const std::optional<SftpSession::Reply> reply = m_session->TakeReply(m_onTheWay.front().id);
        if (!reply)
            break;
        if (reply->Succeeded())
            taken += m_onTheWay.front().size;
        else if (!m_writeRefused)
            m_writeRefused = StatusWords(*reply);
        m_bytesOnTheWay -= m_onTheWay.front().size;
        m_onTheWay.pop_front();
    }
    Taken(taken);
}

// A refused write (a full disk) ends the file at once: once the answers
// still due are in, it is closed and its temporary copy goes, and the
// session holds as it was.
void SftpFile::EndRefused()
{
    WaitForAnswers(0);
    m_session->Call(
        [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kClose).U32(id).String(m_handle).Finish(); });
    RemoveTemporaryCopy();
    Refused("write " + Target(), *m_writeRefused, Refusal::noRoom);
}

void SftpFile::WaitForAnswers(std::uint64_t mostOnTheWay)
{
    CollectAnswers();
    m_session->WaitUntil([&] {
        CollectAnswers();
        return m_bytesOnTheWay <= mostOnTheWay;
    });
}

void SftpFile::Close()
{
    if (m_state == State::closed)
        return;
    Guarded([&] {
        Finish();
        Rename();
    });
}

void SftpFile::Discard()
{
    if (m_state == State::closed)
        return;
    Guarded([&] {
        Finish();
        RemoveTemporaryCopy();
    });
}

// Every byte answered and the file closed on the server: whole there,
// under the name it was stored as, with the mode it is to keep. The server
// takes requests in order, so the mode, the size check and the close go
// out behind the last writes, without waiting for their answers: no round
// trip more a file. A server may answer writes it did not keep: its own
// size of the file must be what was sent; one that cannot tell is taken
// at its word.
void SftpFile::Finish()
{
    SendGathered();
    std::optional<std::uint32_t> modeRequest;
    if (m_mode) {
        m_session->Tell("> chmod " + Target());
        modeRequest = m_session->Send([&](std::uint32_t id) {
            return sftp::PacketWriter(sftp::kFsetstat)
                .U32(id)
                .String(m_handle)
                .PermissionsOnly(m_mode->bits & 07777)
                .Finish();
        });
    }
    const std::uint32_t size = m_session->Send(
        [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kFstat).U32(id).String(m_handle).Finish(); });
    m_session->Tell("> close " + Target());
    const std::uint32_t close = m_session->Send(
        [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kClose).U32(id).String(m_handle).Finish(); });
    std::optional<SftpSession::Reply> moded;
    std::optional<SftpSession::Reply> held;
    std::optional<SftpSession::Reply> closed;
    WaitForAnswers(0);
    m_session->WaitUntil([&] {
        if (modeRequest && !moded)
            moded = m_session->TakeReply(*modeRequest);
        if (!held)
            held = m_session->TakeReply(size);
        if (!closed)
            closed = m_session->TakeReply(close);
        return (!modeRequest || moded) && held && closed;
    });
    if (m_writeRefused || !closed->Succeeded()) {
        RemoveTemporaryCopy();
        Refused("write " + Target(), m_writeRefused ? *m_writeRefused : StatusWords(*closed), Refusal::noRoom);
    }
    if (held->attributes.size && *held->attributes.size != m_offset) {
        RemoveTemporaryCopy();
        throw CInternetException(ERROR_INTERNET_EXTENDED_ERROR,
                                 "the server holds " + std::to_string(*held->attributes.size) + " bytes of the file's " +
                                     std::to_string(m_offset),
                                 Refusal::thisFile);
    }
    // A copy that would go live with other permissions than the one it
    // replaces does not take the name, once the server has shown that it
    // sets them.
    if (moded && !moded->Succeeded()) {
        if (!m_mode->proven) {
            m_modeNotSet = true;
        } else {
            RemoveTemporaryCopy();
            Refused("chmod " + Target(), StatusWords(*moded), Refusal::thisFile);
        }
    }
    m_state = State::closed;
}

// A refused rename leaves the file whole under the temporary name, which
// goes: the old copy keeps the name, and the session holds.
void SftpFile::Rename()
{
    if (m_temporaryName.empty())
        return;
    SftpSession::Reply renamed;
    if (m_session->Offers(std::string(sftp::kPosixRename))) {
        m_session->Tell("> posix-rename " + m_temporaryName + " " + m_name);
        renamed = m_session->Call([&](std::uint32_t id) {
            return sftp::PacketWriter(sftp::kExtended)
                .U32(id)
                .String(sftp::kPosixRename)
                .String(m_temporaryName)
                .String(m_name)
                .Finish();
        });
    } else {
        m_session->Tell("> remove " + m_name);
        m_session->Call(
            [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kRemove).U32(id).String(m_name).Finish(); });
        m_session->Tell("> rename " + m_temporaryName + " " + m_name);
        renamed = m_session->Call([&](std::uint32_t id) {
            return sftp::PacketWriter(sftp::kRename).U32(id).String(m_temporaryName).String(m_name).Finish();
        });
    }
    if (!renamed.Succeeded()) {
        RemoveTemporaryCopy();
        Refused("rename " + m_temporaryName + " " + m_name, StatusWords(renamed),
                renamed.status == sftp::kOpUnsupported ? Refusal::renameUnknown : Refusal::rename);
    }
}

void SftpFile::RemoveTemporaryCopy()
{
    if (m_temporaryName.empty())
        return;
    m_session->Tell("> remove " + m_temporaryName);
    m_session->Call(
        [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kRemove).U32(id).String(m_temporaryName).Finish(); });
}

void SftpFile::Refused(const std::string& what, const std::string& message, Refusal refusal)
{
    m_session->Tell("< " + message);
    throw CInternetException(ERROR_INTERNET_EXTENDED_ERROR, what + ": " + message, refusal);
}

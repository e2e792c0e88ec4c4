/*
 * Carries out the connection's requests over one shared SftpSession, each as a blocking Call that
 * waits for its reply. Storing is handed to SftpFile, which gets the same session, so files and
 * listings draw on one stream of request ids. Listing opens the folder, reads until the server
 * sends something other than names, then closes the handle.
 */
#include "framework/net/SftpRemote.h"

#include "framework/net/SftpFile.h"
#include "framework/net/SftpSession.h"
#include "framework/net/SftpWire.h"

SftpRemote::SftpRemote(std::shared_ptr<SftpSession> session) : m_session(std::move(session)) {}

SftpRemote::~SftpRemote() = default;

std::unique_ptr<RemoteFile> SftpRemote::OpenFile(const std::string& name, const std::string& temporaryName,
                                                 std::optional<ModeToKeep> mode)
{
    return std::make_unique<SftpFile>(m_session, name, temporaryName, mode);
}

// The folder's names come in pieces, until the server says there are no
// more.
std::optional<std::vector<RemoteEntry>> SftpRemote::List(const std::string& folder)
{
    // An empty folder means the login directory, which SFTP names ".".
    const std::string path = folder.empty() ? "." : folder;
    m_session->Tell("> ls " + path);
    const SftpSession::Reply opened = m_session->Call(
        [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kOpendir).U32(id).String(path).Finish(); });
    // Any reply but a handle, such as a status refusing the folder, means no listing.
    if (opened.type != sftp::kHandle)
        return std::nullopt;
    std::vector<RemoteEntry> entries;
    for (;;) {
        const SftpSession::Reply piece = m_session->Call([&](std::uint32_t id) {
            return sftp::PacketWriter(sftp::kReaddir).U32(id).String(opened.handle).Finish();
        });
        // Any reply other than names, such as the status ending the folder, stops the reading and
        // keeps the entries gathered so far.
        if (piece.type != sftp::kName)
            break;
        for (const SftpSession::Reply::Named& named : piece.names) {
            constexpr std::uint32_t kTypeBits = 0170000;
            constexpr std::uint32_t kRegularFile = 0100000;
            const std::optional<std::uint32_t>& mode = named.attributes.permissions;
            // Only regular files stay: 0100644 & 0170000 gives 0100000, so it is kept with mode
            // 0644, while a folder's 0040000 is skipped; an entry without permissions is kept.
            if (mode && (*mode & kTypeBits) != kRegularFile)
                continue;
            entries.push_back({named.name, mode ? std::optional<std::uint32_t>(*mode & 07777) : std::nullopt,
                               named.attributes.modified
                                   ? std::optional<std::int64_t>(*named.attributes.modified)
                                   : std::nullopt});
        }
    }
    m_session->Call(
        [&](std::uint32_t id) { return sftp::PacketWriter(sftp::kClose).U32(id).String(opened.handle).Finish(); });
    return entries;
}

bool SftpRemote::Remove(const std::string& path)
{
    m_session->Tell("> remove " + path);
    return m_session
        ->Call([&](std::uint32_t id) { return sftp::PacketWriter(sftp::kRemove).U32(id).String(path).Finish(); })
        .Succeeded();
}

bool SftpRemote::IsSound() const
{
    // Turns false once any step on the shared session failed, or a file torn down while open
    // aborted it.
    return !m_session->Failed();
}

// A server refuses to make a folder that is there already as it refuses
// one it cannot make.
bool SftpRemote::MakeFolder(const std::string& path)
{
    m_session->Tell("> mkdir " + path);
    const SftpSession::Reply reply = m_session->Call([&](std::uint32_t id) {
        return sftp::PacketWriter(sftp::kMkdir).U32(id).String(path).NoAttributes().Finish();
    });
    return reply.Succeeded();
}

#include "framework/net/SftpRemote.h"

#include "framework/net/SftpFile.h"
#include "framework/net/SftpSession.h"
#include "framework/net/SftpWire.h"

SftpRemote::SftpRemote(std::shared_ptr<SftpSession> session) : m_session(std::move(session)) {}

SftpRemote::~SftpRemote() = default;

std::unique_ptr<RemoteFile> SftpRemote::OpenFile(const std::string& name, const std::string& temporaryName)
{
    return std::make_unique<SftpFile>(m_session, name, temporaryName);
}

bool SftpRemote::IsSound() const
{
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

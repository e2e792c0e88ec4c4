#include "framework/net/FtpConnection.h"

#include <stdexcept>

#include "framework/net/FtpRemoteName.h"
#include "framework/net/InternetFile.h"

CFtpConnection::CFtpConnection(std::unique_ptr<RemoteConnection> remote) : m_remote(std::move(remote)) {}

CFtpConnection::~CFtpConnection() = default;

std::unique_ptr<CInternetFile> CFtpConnection::OpenFile(const std::string& name)
{
    if (!m_remote)
        throw std::logic_error("OpenFile on a closed FTP connection");
    FtpPathForName(name); // refuses a name that cannot be carried before anything is sent
    return std::unique_ptr<CInternetFile>(new CInternetFile(m_remote->OpenFile(name)));
}

bool CFtpConnection::IsPassive() const
{
    return m_remote && m_remote->IsPassive();
}

// In the file's own folder, so that the rename stays inside it; hidden
// from listings and from web servers that serve no dot files.
std::string CFtpConnection::TemporaryName(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type name = slash == std::string::npos ? 0 : slash + 1;
    return path.substr(0, name) + "." + path.substr(name) + ".tolvark";
}

bool CFtpConnection::MakeFolder(const std::string& path)
{
    if (!m_remote)
        throw std::logic_error("MakeFolder on a closed FTP connection");
    FtpPathForName(path);
    return m_remote->MakeFolder(path);
}

void CFtpConnection::Close()
{
    m_remote.reset();
}

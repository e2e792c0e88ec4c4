/*
 * Forwards each operation of a logged-in connection to the RemoteConnection it owns, after
 * refusing any path that cannot be carried. Once Close has dropped that connection, opening,
 * listing, removing and making folders throw std::logic_error.
 */
#include "framework/net/FtpConnection.h"

#include <stdexcept>

#include "framework/net/FtpRemoteName.h"
#include "framework/net/InternetFile.h"

CFtpConnection::CFtpConnection(std::unique_ptr<RemoteConnection> remote) : m_remote(std::move(remote)) {}

CFtpConnection::~CFtpConnection() = default;

std::unique_ptr<CInternetFile> CFtpConnection::OpenFile(const std::string& name, const std::string& temporaryName,
                                                        std::optional<ModeToKeep> mode)
{
    if (!m_remote)
        throw std::logic_error("OpenFile on a closed FTP connection");
    // Refuses a name that cannot be carried before anything is sent.
    FtpPathForName(name);
    // An empty temporary name skips the check and is passed on as it is.
    if (!temporaryName.empty())
        FtpPathForName(temporaryName);
    return std::unique_ptr<CInternetFile>(new CInternetFile(m_remote->OpenFile(name, temporaryName, mode)));
}

std::optional<std::vector<RemoteEntry>> CFtpConnection::ListFolder(const std::string& folder)
{
    if (!m_remote)
        throw std::logic_error("ListFolder on a closed FTP connection");
    // An empty folder stands for the login directory and is passed on unchecked.
    if (!folder.empty())
        FtpPathForName(folder);
    return m_remote->List(folder);
}

bool CFtpConnection::RemoveFile(const std::string& path)
{
    if (!m_remote)
        throw std::logic_error("RemoveFile on a closed FTP connection");
    FtpPathForName(path);
    return m_remote->Remove(path);
}

bool CFtpConnection::IsPassive() const
{
    // The two queries read false after Close rather than throwing.
    return m_remote && m_remote->IsPassive();
}

bool CFtpConnection::IsSound() const
{
    return m_remote && m_remote->IsSound();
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

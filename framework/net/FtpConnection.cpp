#include "framework/net/FtpConnection.h"

#include <stdexcept>

#include "framework/net/FtpControlConnection.h"
#include "framework/net/FtpRemoteName.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"
#include "framework/net/InternetFile.h"

CFtpConnection::CFtpConnection(std::shared_ptr<FtpControlConnection> control) : m_control(std::move(control)) {}

CFtpConnection::~CFtpConnection() = default;

std::unique_ptr<CInternetFile> CFtpConnection::OpenFile(const std::string& name)
{
    if (!m_control)
        throw std::logic_error("OpenFile on a closed FTP connection");
    FtpPathForName(name); // refuses a name that cannot be carried before anything is sent
    try {
        return Open(name);
    } catch (const CInternetException&) {
        if (!m_control->ActiveConnectionFailed())
            throw;
    }
    // Curl may have dropped the connection with the failed store; a fresh
    // login is sure to hold.
    m_control = m_control->PassiveTwin();
    // A server that connects back before it answers may still be trying,
    // for the failed store, with the temporary file open and locked:
    // vsftpd does so for a minute, and a store of that name waits as long.
    // Its copy loses the name and goes once it gives up.
    if (m_control->RenamesFiles())
        m_control->Remove(TemporaryName(name), m_control->Timeout());
    return Open(name);
}

std::unique_ptr<CInternetFile> CFtpConnection::Open(const std::string& name)
{
    if (!m_control->RenamesFiles())
        return std::unique_ptr<CInternetFile>(new CInternetFile(m_control, name, {}));
    return std::unique_ptr<CInternetFile>(new CInternetFile(m_control, name, TemporaryName(name)));
}

bool CFtpConnection::IsPassive() const
{
    return m_control && m_control->Passive();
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
    if (!m_control)
        throw std::logic_error("MakeFolder on a closed FTP connection");
    FtpPathForName(path);
    switch (m_control->MakeFolder(path)) {
    case FtpControlConnection::CommandResult::done:
        return true;
    case FtpControlConnection::CommandResult::refused:
        return false;
    case FtpControlConnection::CommandResult::failed:
        break;
    }
    if (m_control->Cancelled())
        throw CInternetException(ERROR_INTERNET_OPERATION_CANCELLED, "cancelled");
    throw CInternetException(ERROR_FTP_DROPPED, "the connection went while a folder was made");
}

void CFtpConnection::Close()
{
    m_control.reset();
}

#include "framework/net/FtpRemote.h"

#include "framework/net/FtpConnection.h"
#include "framework/net/FtpControlConnection.h"
#include "framework/net/FtpFile.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

FtpRemote::FtpRemote(std::shared_ptr<FtpControlConnection> control) : m_control(std::move(control)) {}

FtpRemote::~FtpRemote() = default;

std::unique_ptr<RemoteFile> FtpRemote::OpenFile(const std::string& name)
{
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
        m_control->Remove(CFtpConnection::TemporaryName(name), m_control->Timeout());
    return Open(name);
}

std::unique_ptr<RemoteFile> FtpRemote::Open(const std::string& name)
{
    if (!m_control->RenamesFiles())
        return std::make_unique<FtpFile>(m_control, name, std::string());
    return std::make_unique<FtpFile>(m_control, name, CFtpConnection::TemporaryName(name));
}

bool FtpRemote::IsPassive() const
{
    return m_control->Passive();
}

bool FtpRemote::MakeFolder(const std::string& path)
{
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

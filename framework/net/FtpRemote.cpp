#include "framework/net/FtpRemote.h"

#include "framework/net/FtpControlConnection.h"
#include "framework/net/FtpFile.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

FtpRemote::FtpRemote(std::shared_ptr<FtpControlConnection> control) : m_control(std::move(control)) {}

FtpRemote::~FtpRemote() = default;

template <class Step>
auto FtpRemote::PassiveWhereActiveFails(const Step& step)
{
    try {
        return step(false);
    } catch (const CInternetException&) {
        if (!m_control->ActiveConnectionFailed())
            throw;
    }
    // Curl may have dropped the connection with the failed step; a fresh
    // login is sure to hold.
    m_control = m_control->PassiveTwin();
    return step(true);
}

std::unique_ptr<RemoteFile> FtpRemote::OpenFile(const std::string& name, const std::string& temporaryName,
                                                std::optional<ModeToKeep> mode)
{
    return PassiveWhereActiveFails([&](bool again) -> std::unique_ptr<RemoteFile> {
        // A server that connects back before it answers may still be
        // trying, for the failed store, with the file open and locked:
        // vsftpd does so for a minute, and a store of that name waits as
        // long. Its copy goes once it gives up.
        if (again && !temporaryName.empty())
            m_control->Remove(temporaryName, m_control->Timeout());
        return std::make_unique<FtpFile>(m_control, name, temporaryName, mode);
    });
}

std::optional<std::vector<RemoteEntry>> FtpRemote::List(const std::string& folder)
{
    return PassiveWhereActiveFails([&](bool) { return m_control->List(folder); });
}

bool FtpRemote::Remove(const std::string& path)
{
    return m_control->RemoveFile(path);
}

bool FtpRemote::IsPassive() const
{
    return m_control->Passive();
}

bool FtpRemote::IsSound() const
{
    return !m_control->Failed();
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

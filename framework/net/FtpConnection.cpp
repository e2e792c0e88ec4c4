#include "framework/net/FtpConnection.h"

#include <stdexcept>

#include "framework/net/FtpControlConnection.h"
#include "framework/net/FtpRemoteName.h"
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

// Hidden from listings and from web servers that serve no dot files.
std::string CFtpConnection::TemporaryName(const std::string& name)
{
    return "." + name + ".tolvark";
}

void CFtpConnection::Close()
{
    m_control.reset();
}

#include "framework/net/FtpSockets.h"

#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

void FtpSockets::Watch(CURL* easy)
{
    curl_easy_setopt(easy, CURLOPT_SOCKOPTFUNCTION, &FtpSockets::OnSocketOption);
    curl_easy_setopt(easy, CURLOPT_SOCKOPTDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, &FtpSockets::OnCloseSocket);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
}

void FtpSockets::TakeControlSocketOf(CURL* easy)
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(easy, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK)
        m_control = socket;
    m_loggedIn = true;
}

namespace {

bool HasUnreadBytes(curl_socket_t socket)
{
    char first = 0;
    return ::recv(socket, &first, 1, MSG_PEEK | MSG_DONTWAIT) == 1;
}

} // namespace

// Connections that curl opens itself are control connections (active data
// connections come in as accepted sockets).
int FtpSockets::OnSocketOption(void* self, curl_socket_t socket, curlsocktype purpose)
{
    auto& sockets = *static_cast<FtpSockets*>(self);
    if (purpose == CURLSOCKTYPE_ACCEPT) {
        sockets.m_data = socket;
        return CURL_SOCKOPT_OK;
    }
    return sockets.m_loggedIn ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
}

int FtpSockets::OnCloseSocket(void* self, curl_socket_t socket)
{
    auto& sockets = *static_cast<FtpSockets*>(self);
    if (socket == sockets.m_data) {
        sockets.m_data = CURL_SOCKET_BAD;
    } else if (socket == sockets.m_control) {
        sockets.m_control = CURL_SOCKET_BAD;
        // A server that refuses a file may answer on the control
        // connection and reset the data connection at once; curl then
        // fails on the data and closes without reading the answer.
        sockets.m_answerUnreadAtClose = HasUnreadBytes(socket);
    }
    return ::close(socket);
}

bool FtpSockets::ServerAnswerUnread() const
{
    return m_control != CURL_SOCKET_BAD ? HasUnreadBytes(m_control) : m_answerUnreadAtClose;
}

std::uint64_t FtpSockets::UnacknowledgedData() const
{
    int queued = 0;
    if (m_data == CURL_SOCKET_BAD || ::ioctl(m_data, SIOCOUTQ, &queued) != 0 || queued < 0)
        return 0;
    return static_cast<std::uint64_t>(queued);
}

bool FtpSockets::DataConnectionEndedByServer() const
{
    tcp_info info{};
    socklen_t size = sizeof info;
    if (m_data == CURL_SOCKET_BAD || ::getsockopt(m_data, IPPROTO_TCP, TCP_INFO, &info, &size) != 0)
        return false;
    return info.tcpi_state == TCP_CLOSE || info.tcpi_state == TCP_CLOSE_WAIT;
}

void FtpSockets::ResetDataConnectionOnClose() const
{
    if (m_data == CURL_SOCKET_BAD)
        return;
    const linger abort{1, 0};
    ::setsockopt(m_data, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

void FtpSockets::ShutDownControlConnection()
{
    if (m_control != CURL_SOCKET_BAD)
        ::shutdown(m_control, SHUT_RDWR);
}

#include "framework/net/FtpSockets.h"

#include <linux/sockios.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

// A new handle starts with no data connection. Curl closes an accepted
// (active) data connection without telling, and its descriptor number may
// by now belong to any socket of the process.
void FtpSockets::Watch(CURL* easy, std::uint16_t serverPort, bool active)
{
    m_serverPort = serverPort;
    m_active = active;
    m_data = CURL_SOCKET_BAD;
    m_listeningSince.reset();
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &FtpSockets::OnOpenSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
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

// The first line of what waits to be read, left where it is.
std::string UnreadLine(curl_socket_t socket)
{
    char bytes[512];
    const ssize_t got = ::recv(socket, bytes, sizeof bytes, MSG_PEEK | MSG_DONTWAIT);
    if (got <= 0)
        return {};
    std::string line(bytes, static_cast<std::size_t>(got));
    line = line.substr(0, line.find_first_of("\r\n"));
    return line.empty() ? std::string(" ") : line;
}

} // namespace

// After the login, a connection to the server's own port would be a second
// control connection; any other that curl opens is a data connection: a
// passive one, or the socket that listens for an active one, which curl
// closes once the server has connected.
curl_socket_t FtpSockets::OnOpenSocket(void* self, curlsocktype, curl_sockaddr* address)
{
    auto& sockets = *static_cast<FtpSockets*>(self);
    std::uint16_t port = 0;
    if (address->family == AF_INET)
        port = ntohs(reinterpret_cast<const sockaddr_in*>(&address->addr)->sin_port);
    else if (address->family == AF_INET6)
        port = ntohs(reinterpret_cast<const sockaddr_in6*>(&address->addr)->sin6_port);
    if (sockets.m_loggedIn && port == sockets.m_serverPort)
        return CURL_SOCKET_BAD;
    const curl_socket_t socket = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (sockets.m_loggedIn) {
        sockets.m_data = socket;
        if (sockets.m_active)
            sockets.m_listeningSince = std::chrono::steady_clock::now();
    }
    return socket;
}

// Active data connections come in as accepted sockets.
int FtpSockets::OnSocketOption(void* self, curl_socket_t socket, curlsocktype purpose)
{
    if (purpose == CURLSOCKTYPE_ACCEPT) {
        auto& sockets = *static_cast<FtpSockets*>(self);
        sockets.m_data = socket;
        sockets.m_listeningSince.reset();
    }
    return CURL_SOCKOPT_OK;
}

std::chrono::steady_clock::duration FtpSockets::ServerConnectionOverdueFor() const
{
    if (!m_listeningSince)
        return {};
    return std::chrono::steady_clock::now() - *m_listeningSince;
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
        sockets.m_unreadAtClose = UnreadLine(socket);
    }
    return ::close(socket);
}

std::string FtpSockets::UnreadAnswer() const
{
    return m_control != CURL_SOCKET_BAD ? UnreadLine(m_control) : m_unreadAtClose;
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

void FtpSockets::AbortDataConnection() const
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

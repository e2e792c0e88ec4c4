#pragma once

#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <optional>
#include <string>

// The sockets of one connection, learnt as curl opens and closes them: the
// control connection and the data connection of the file in flight. Curl
// keeps them to itself; the upload needs them to see how far the server
// has taken the data, to tear a cancelled transfer down at once, and to
// tell a server's last word from a dropped line.
class FtpSockets {
public:
    FtpSockets() = default;
    FtpSockets(const FtpSockets&) = delete;
    FtpSockets& operator=(const FtpSockets&) = delete;

    // Sets the callbacks on a new handle of this connection to the
    // server's port `serverPort`; made while no data connection is open.
    // With `active` data connections, the data socket that curl opens
    // listens for the server's connection.
    void Watch(CURL* easy, std::uint16_t serverPort, bool active);
    // The login has made the control connection on this handle. From now
    // on a handle that would have to open a new control connection fails
    // instead of logging in again: the run must learn that its connection
    // went. Other connections curl opens are passive data connections.
    void TakeControlSocketOf(CURL* easy);
    curl_socket_t ControlSocket() const { return m_control; }
    // Whether the login is through (TakeControlSocketOf).
    bool LoggedIn() const { return m_loggedIn; }

    // How long the server has been expected to connect for an active data
    // connection and has not; zero when it is not expected or has.
    std::chrono::steady_clock::duration ServerConnectionOverdueFor() const;

    // Bytes written to the data connection that the server has not yet
    // acknowledged; 0 without a data connection.
    std::uint64_t UnacknowledgedData() const;
    // The server has reset or closed the data connection. Curl learns it
    // only when it next writes, and while it waits for more bytes or for
    // the last ones to drain it writes nothing.
    bool DataConnectionEndedByServer() const;
    // Makes the data connection end with a reset, dropping what still
    // waits to be sent, so that the server sees a torn transfer.
    void AbortDataConnection() const;
    // Ends the control connection under curl, which then fails at once
    // instead of waiting for the server's answer to its QUIT.
    void ShutDownControlConnection();
    // Whether the server said something on the control connection that
    // curl has not read: a refusal curl missed, or a reply it could not
    // take (an overlong line). Looked at now while the connection is open,
    // else as it was when curl closed it. Either way the line itself held.
    bool ServerAnswerUnread() const { return !UnreadAnswer().empty(); }
    // The first line of that answer; empty for none.
    std::string UnreadAnswer() const;

private:
    static curl_socket_t OnOpenSocket(void* self, curlsocktype purpose, curl_sockaddr* address);
    static int OnSocketOption(void* self, curl_socket_t socket, curlsocktype purpose);
    static int OnCloseSocket(void* self, curl_socket_t socket);

    curl_socket_t m_control = CURL_SOCKET_BAD;
    curl_socket_t m_data = CURL_SOCKET_BAD;
    std::uint16_t m_serverPort = 0;
    bool m_active = false;
    // Since when the active data connection's listening socket waits for
    // the server.
    std::optional<std::chrono::steady_clock::time_point> m_listeningSince;
    bool m_loggedIn = false;
    std::string m_unreadAtClose;
};

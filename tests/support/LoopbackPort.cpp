#include "tests/support/LoopbackPort.h"

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "tests/support/ChildProgram.h"

namespace {

sockaddr_in Loopback(std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

bool Greets(std::uint16_t port, const std::string& greeting)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return false;
    const sockaddr_in address = Loopback(port);
    std::string start(greeting.size(), '\0');
    // With MSG_WAITALL the read returns only once all greeting.size() bytes have arrived or the
    // peer has closed. So "220" matches a reply that begins "220 ...", and a short read fails.
    const bool greeted = ::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                      && (greeting.empty()
                          || (::recv(s, start.data(), start.size(), MSG_WAITALL)
                                  == static_cast<ssize_t>(start.size())
                              && start == greeting));
    ::close(s);
    return greeted;
}

} // namespace

std::uint16_t FreeLoopbackPort()
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the kernel choose, and getsockname then reads back the port it bound. Closing
    // the socket frees that port again before it is returned.
    sockaddr_in address = Loopback(0);
    socklen_t length = sizeof address;
    if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
        || ::getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (s >= 0)
            ::close(s);
        throw std::runtime_error("no free port on loopback");
    }
    ::close(s);
    return ntohs(address.sin_port);
}

// Polled: the server says nothing of its readiness but by greeting.
void WaitForGreeting(ChildProgram& server, std::uint16_t port, const std::string& greeting, const std::string& what,
                     const std::string& errors)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        // Checked before each connect, so a server that exits early fails at once instead of after
        // the full ten seconds.
        if (server.HasEnded())
            throw std::runtime_error(what + " did not start; see " + errors);
        if (Greets(port, greeting))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error(what + " does not greet; see " + errors);
}

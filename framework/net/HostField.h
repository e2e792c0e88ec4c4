#pragma once

#include <cstdint>
#include <string>

// How files reach the server.
enum class Protocol {
    ftp,  // plain FTP
    ftps, // FTP with TLS for the login and every file: explicit (AUTH TLS),
          // implicit on port 990
    sftp, // SFTP over SSH
};

// Where a server is reached, as the Host field names it.
struct ServerAddress {
    Protocol protocol = Protocol::ftp;
    std::string host; // a host name, an IPv4 address or a bracketed IPv6 address
    std::uint16_t port = 21;

    bool operator==(const ServerAddress&) const = default;
    // FTPS on port 990, the port of implicit TLS, speaks TLS from the
    // first byte; anywhere else it starts in clear and asks for TLS.
    bool ImplicitTls() const { return protocol == Protocol::ftps && port == kImplicitFtpsPort; }
    static constexpr std::uint16_t kImplicitFtpsPort = 990;
    // Names the server in the settings, where what was learnt of it is
    // kept ("ftps:example.net:21"): no slash, which the settings store
    // would take for a group.
    std::string Key() const;
};

// Reads the Host field:
// - "host", "host:port", "[IPv6]" or "[IPv6]:port": plain FTP, port 21
//   unless given;
// - the same after "ftp://", "ftps://", "ftpes://" (FTPS too) or
//   "sftp://" (the scheme in any letter case, one "/" allowed at the end):
//   that protocol, on port 21 for FTP and FTPS and 22 for SFTP unless
//   given.
// Anything else, which could change the meaning of a URL made from it,
// throws CInternetException with ERROR_INTERNET_INVALID_URL.
ServerAddress ParseHostField(const std::string& field);

// Whether the field names a port ("host:2222", "sftp://[::1]:2222"), which
// then wins over what ~/.ssh/config says. The field must be one that
// ParseHostField reads.
bool HostFieldNamesPort(const std::string& field);

// Whether the field starts with a scheme ("...://"), of any name.
bool NamesAScheme(const std::string& field);

// The field as it may be shown or logged: a login name and password that
// stand before an "@" are left out.
std::string ShownHostField(const std::string& field);

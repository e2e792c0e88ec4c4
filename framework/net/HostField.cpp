/*
 * Reads the Host field into a ServerAddress and refuses any form it does not accept with
 * ERROR_INTERNET_INVALID_URL. ParseHostField takes the protocol and default port from an optional
 * scheme, then hands what follows "://" to ParseAuthority, which checks the host byte by byte, or
 * as an IPv6 address inside brackets, and reads an optional port. ShownHostField, NamesAScheme and
 * HostFieldNamesPort find the scheme in the raw field the same way, by its first "://".
 */
#include "framework/net/HostField.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include "framework/files/TextConversion.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

constexpr std::uint16_t kFtpPort = 21;
constexpr std::uint16_t kSftpPort = 22;
constexpr const char kSchemeEnd[] = "://";

// The message shows the field through ShownHostField, so text before an '@' stays out of it.
[[noreturn]] void Refuse(const std::string& field)
{
    throw CInternetException(ERROR_INTERNET_INVALID_URL, "not a host: \"" + ShownHostField(field) + "\"");
}

bool IsHostNameByte(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_';
}

bool IsIPv6Address(const std::string& text)
{
    in6_addr address;
    return ::inet_pton(AF_INET6, text.c_str(), &address) == 1;
}

// With at most five digits the value cannot overflow before the range check. Leading zeros pass:
// "08080" gives 8080, while "0", "70000" and "" are refused.
std::uint16_t ParsePort(const std::string& digits, const std::string& field)
{
    if (digits.empty() || digits.size() > 5)
        Refuse(field);
    unsigned value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9')
            Refuse(field);
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535)
        Refuse(field);
    return static_cast<std::uint16_t>(value);
}


// "host", "host:port", "[IPv6]" or "[IPv6]:port".
void ParseAuthority(const std::string& authority, const std::string& field, ServerAddress& address)
{
    std::string::size_type rest;
    // For "[::1]:2222", ']' is found at 4, "::1" is checked, "[::1]" is kept as the host with its
    // brackets, and the port is read after index 5.
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        if (close == std::string::npos || !IsIPv6Address(authority.substr(1, close - 1)))
            Refuse(field);
        address.host = authority.substr(0, close + 1);
        rest = close + 1;
    } else {
        // Without brackets the host runs to the first ':', or to the end when there is none, and
        // the port set by the caller stays.
        rest = authority.find(':');
        address.host = authority.substr(0, rest);
        if (address.host.empty())
            Refuse(field);
        for (char c : address.host)
            if (!IsHostNameByte(c))
                Refuse(field);
    }
    if (rest >= authority.size())
        return;
    // Anything after ']' other than ':' is refused, as in "[::1]x"; "host:" is refused through its
    // empty port.
    if (authority[rest] != ':')
        Refuse(field);
    address.port = ParsePort(authority.substr(rest + 1), field);
}

} // namespace

std::string ServerAddress::Key() const
{
    const char* scheme = protocol == Protocol::ftps ? "ftps" : protocol == Protocol::sftp ? "sftp" : "ftp";
    return std::string(scheme) + ":" + host + ":" + std::to_string(port);
}

bool NamesAScheme(const std::string& field)
{
    return field.find(kSchemeEnd) != std::string::npos;
}

ServerAddress ParseHostField(const std::string& field)
{
    if (field.find('@') != std::string::npos)
        throw CInternetException(ERROR_INTERNET_INVALID_URL,
                                 "the login name and password belong in their own fields, not in the host's");
    ServerAddress address;
    std::string authority = field;
    const auto schemeEnd = field.find(kSchemeEnd);
    if (schemeEnd != std::string::npos) {
        const std::string scheme = AsciiLowercase(field.substr(0, schemeEnd));
        if (scheme == "ftp") {
            address.protocol = Protocol::ftp;
        } else if (scheme == "ftps" || scheme == "ftpes") {
            address.protocol = Protocol::ftps;
        } else if (scheme == "sftp") {
            address.protocol = Protocol::sftp;
            // Only SFTP changes the port here; FTP and FTPS keep the 21 that ServerAddress starts
            // with.
            address.port = kSftpPort;
        } else {
            Refuse(field);
        }
        // sizeof counts the terminating zero, so subtracting one skips exactly the three bytes of
        // "://".
        authority = field.substr(schemeEnd + sizeof kSchemeEnd - 1);
        if (!authority.empty() && authority.back() == '/')
            authority.pop_back();
    } else {
        address.port = kFtpPort;
    }
    ParseAuthority(authority, field, address);
    return address;
}

std::string ShownHostField(const std::string& field)
{
    const auto at = field.rfind('@');
    if (at == std::string::npos)
        return field;
    const auto schemeEnd = field.find(kSchemeEnd);
    const std::string scheme =
        schemeEnd != std::string::npos && schemeEnd < at ? field.substr(0, schemeEnd + sizeof kSchemeEnd - 1) : "";
    return scheme + field.substr(at + 1);
}

bool HostFieldNamesPort(const std::string& field)
{
    const auto schemeEnd = field.find(kSchemeEnd);
    const std::string authority = schemeEnd == std::string::npos ? field : field.substr(schemeEnd + sizeof kSchemeEnd - 1);
    const auto close = authority.rfind(']');
    // Searching from the last ']' passes over the colons inside an IPv6 address: "[::1]" names no
    // port, while "[::1]:22" and "host:22" do.
    return authority.find(':', close == std::string::npos ? 0 : close) != std::string::npos;
}

#include "framework/net/FtpRemoteName.h"

#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

bool IsUnreserved(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

// Control bytes cannot pass: CR and LF would end the command early, and
// curl refuses every byte below 0x20 in an FTP path, closing the control
// connection as it does. "." and ".." would name another directory.
bool CanCarryPart(const std::string& part)
{
    if (part.empty() || part == "." || part == "..")
        return false;
    for (unsigned char c : part)
        if (c < 0x20)
            return false;
    return true;
}

} // namespace

std::string FtpPathForName(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!CanCarryPart(part))
            throw CInternetException(ERROR_INTERNET_INVALID_URL, "not a remote file name");
        url += '/';
        for (unsigned char c : part) {
            if (IsUnreserved(c)) {
                url += static_cast<char>(c);
            } else {
                url += '%';
                url += kHex[c >> 4];
                url += kHex[c & 0xF];
            }
        }
        if (slash == std::string::npos)
            return url;
        start = slash + 1;
    }
}

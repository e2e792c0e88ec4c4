#include "framework/net/FtpRemoteName.h"

#include <curl/curl.h>
#include <limits>
#include <memory>

#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

struct CurlFree {
    void operator()(char* text) const { curl_free(text); }
};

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
    std::string url;
    std::string::size_type start = 0;
    for (;;) {
        const std::string::size_type slash = path.find('/', start);
        const std::string part = path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (!CanCarryPart(part))
            throw CInternetException(ERROR_INTERNET_INVALID_URL, "not a remote file name");
        // libcurl leaves letters, digits and "-._~" as they are, and
        // writes "%" and two uppercase hex digits for every other byte; it
        // refuses only a part far longer than any name (over 8 MB).
        const bool fits = part.size() <= static_cast<std::size_t>(std::numeric_limits<int>::max());
        const std::unique_ptr<char, CurlFree> escaped(
            fits ? curl_easy_escape(nullptr, part.data(), static_cast<int>(part.size())) : nullptr);
        if (!escaped)
            throw CInternetException(ERROR_INTERNET_INVALID_URL, "not a remote file name");
        url += '/';
        url += escaped.get();
        if (slash == std::string::npos)
            return url;
        start = slash + 1;
    }
}

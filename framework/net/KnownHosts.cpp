#include "framework/net/KnownHosts.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <limits>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/files/TextConversion.h"
#include "framework/files/File.h"
#include "framework/files/StateDirectory.h"

namespace {

// OpenSSH writes base64 with its padding ("=" to a multiple of four
// characters), but for fingerprints, which go without.
std::string EncodeBase64(const std::string& bytes, bool padded)
{
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    while (!padded && !text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// Empty for text that is not base64. Padding is optional. OpenSSL's
// decoder would pass over white space at either end and read an "=" inside
// the text as zero bits, so only the digits may stand before the padding;
// it wants whole groups of four, so the last group is filled up with zero
// digits, and the bytes these stand for cut off again.
std::string DecodeBase64(const std::string& text)
{
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::size_t digits = text.find_last_not_of('=') + 1; // 0 where there is none
    if (text.find_first_not_of(kDigits) < digits)
        return {};
    std::string groups = text.substr(0, digits);
    groups.append((4 - digits % 4) % 4, 'A');
    if (groups.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return {};
    std::string bytes(groups.size() / 4 * 3, '\0');
    if (EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(groups.data()), static_cast<int>(groups.size())) < 0)
        return {};
    bytes.resize(digits * 6 / 8);
    return bytes;
}

// The type that a key in wire form names first: "ssh-ed25519".
std::string KeyType(const std::string& key)
{
    if (key.size() < 4)
        return {};
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(key[i])); };
    const std::uint32_t length = byte(0) << 24 | byte(1) << 16 | byte(2) << 8 | byte(3);
    if (length > key.size() - 4)
        return {};
    return key.substr(4, length);
}


// OpenSSH's patterns know "*" and "?" only: "[host]:port" is no bracket
// expression. Where the pattern fails, only the last "*" passed takes one
// character more, and what follows it is tried again: whatever an earlier
// "*" could take instead, the last one can take as well. However many "*"
// a line holds, a match costs at most the pattern's length times the
// name's, where trying every way took over ten seconds for a line of
// twenty characters and a name of forty.
bool MatchesWildcards(const char* pattern, const char* name)
{
    const char* star = nullptr;     // the last "*" passed
    const char* starName = nullptr; // what it took up to
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            starName = name;
        } else if (*pattern && (*pattern == '?' || *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star + 1;
            name = ++starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*')
        ++pattern;
    return !*pattern;
}

// "|1|salt|hash": the name's HMAC-SHA1 under the salt.
bool MatchesHashedName(const std::string& pattern, const std::string& name)
{
    const auto bar = pattern.find('|', 3);
    if (bar == std::string::npos)
        return false;
    const std::string salt = DecodeBase64(pattern.substr(3, bar - 3));
    const std::string hash = DecodeBase64(pattern.substr(bar + 1));
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    if (salt.empty() || !HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()),
                              reinterpret_cast<const unsigned char*>(name.data()), name.size(), digest, &size))
        return false;
    return hash == std::string(reinterpret_cast<const char*>(digest), size);
}

// A comma-separated list of patterns matches when one of them does and
// no negated one ("!pattern") does.
bool MatchesHostPatterns(const std::string& patterns, const std::string& name)
{
    bool matched = false;
    std::stringstream list(patterns);
    std::string pattern;
    while (std::getline(list, pattern, ',')) {
        if (pattern.rfind("|1|", 0) == 0) {
            matched = matched || MatchesHashedName(pattern, name);
            continue;
        }
        const bool negated = !pattern.empty() && pattern.front() == '!';
        if (negated)
            pattern.erase(0, 1);
        if (!MatchesWildcards(AsciiLowercase(pattern).c_str(), AsciiLowercase(name).c_str()))
            continue;
        if (negated)
            return false;
        matched = true;
    }
    return matched;
}

struct Findings {
    bool same = false;
    bool otherOfTheType = false;
    bool revoked = false;
    std::string changedAt;              // the first line that revokes the key or knows another of its type
    std::vector<std::string> otherTypes; // of the keys known for the host
    std::string otherTypesAt;           // the first line that knows one
};

void LookUp(const std::string& file, const std::string& name, const std::string& key, Findings& findings)
{
    std::ifstream in(file);
    std::string line;
    int number = 0;
    const auto at = [&] { return file + ":" + std::to_string(number); };
    while (std::getline(in, line)) {
        ++number;
        std::istringstream fields(line);
        std::string first, patterns, type, encoded;
        if (!(fields >> first) || first.front() == '#')
            continue;
        std::string marker;
        if (first.front() == '@') {
            marker = first;
            fields >> patterns;
        } else {
            patterns = first;
        }
        if (!(fields >> type >> encoded) || marker == "@cert-authority")
            continue;
        const std::string known = DecodeBase64(encoded);
        if (KeyType(known) != type)
            continue; // damaged: OpenSSH passes over it too
        if (marker == "@revoked") {
            if (known == key && !findings.revoked) {
                findings.revoked = true;
                findings.changedAt = at();
            }
            continue;
        }
        if (!marker.empty() || !MatchesHostPatterns(patterns, name))
            continue;
        if (known == key) {
            findings.same = true;
        } else if (type == KeyType(key)) {
            if (!findings.otherOfTheType && !findings.revoked)
                findings.changedAt = at();
            findings.otherOfTheType = true;
        } else if (std::find(findings.otherTypes.begin(), findings.otherTypes.end(), type) ==
                   findings.otherTypes.end()) {
            if (findings.otherTypes.empty())
                findings.otherTypesAt = at();
            findings.otherTypes.push_back(type);
        }
    }
}

} // namespace

std::string KnownHostsName(const std::string& host, std::uint16_t port)
{
    std::string bare = host;
    if (bare.size() >= 2 && bare.front() == '[' && bare.back() == ']')
        bare = bare.substr(1, bare.size() - 2);
    return port == 22 ? bare : "[" + bare + "]:" + std::to_string(port);
}

// As OpenSSH decides: a revoked key is never accepted; a key recorded for
// the host is, even when another line records another; another key of
// the same type and none of this one is a change.
HostKeyLookup LookUpHostKey(const std::vector<std::string>& files, const std::string& name, const std::string& key)
{
    Findings findings;
    for (const std::string& file : files)
        LookUp(file, name, key, findings);
    if (findings.revoked || (!findings.same && findings.otherOfTheType))
        return {HostKeyMatch::changed, findings.changedAt, {}, {}};
    if (findings.same)
        return {HostKeyMatch::known, {}, {}, {}};
    return {HostKeyMatch::unknown, {}, findings.otherTypes, findings.otherTypesAt};
}

HostKeyMatch MatchHostKey(const std::vector<std::string>& files, const std::string& name, const std::string& key)
{
    return LookUpHostKey(files, name, key).match;
}

std::string KnownHostsLine(const std::string& name, const std::string& key)
{
    return name + " " + KeyType(key) + " " + EncodeBase64(key, true);
}

std::string HostKeyFingerprint(const std::string& key)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned size = 0;
    EVP_Digest(key.data(), key.size(), digest, &size, EVP_sha256(), nullptr);
    return "SHA256:" + EncodeBase64(std::string(reinterpret_cast<const char*>(digest), size), false);
}

void AppendKnownHost(const std::string& file, const std::string& line)
{
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(file).parent_path(), ignored);
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_APPEND | O_NOCTTY | O_CLOEXEC, 0600);
    if (fd < 0)
        throw CFileException("cannot open " + file, errno);
    // A last line without its end, as an editor may leave it, gets one
    // first, as OpenSSH gives it: the line would run on from it otherwise,
    // and neither would count.
    std::string text = line + "\n";
    struct stat status {};
    char last = '\n';
    if (::fstat(fd, &status) == 0 && status.st_size > 0 && ::pread(fd, &last, 1, status.st_size - 1) == 1 &&
        last != '\n')
        text.insert(0, 1, '\n');
    const ssize_t written = ::write(fd, text.data(), text.size());
    const int writeError = written < 0 ? errno : ENOSPC;
    const bool whole = written == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 && whole)
        throw CFileException("cannot write " + file, errno);
    if (!whole)
        throw CFileException("cannot write " + file, writeError);
}

std::string TolvarksKnownHostsFile()
{
    return GetStateDirectory() + "/tolvark/known_hosts";
}

std::vector<std::string> KnownHostsFiles()
{
    std::vector<std::string> files;
    if (const char* home = std::getenv("HOME"); home && *home)
        files.push_back(std::string(home) + "/.ssh/known_hosts");
    files.push_back(TolvarksKnownHostsFile());
    return files;
}

std::string HostKeyFromBase64(const std::string& text)
{
    return DecodeBase64(text);
}

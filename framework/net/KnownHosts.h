#pragma once

#include <cstdint>
#include <string>
#include <vector>

// SSH host keys as OpenSSH's known_hosts files record them. Keys are in
// the SSH wire form in which the server offers them.

enum class HostKeyMatch {
    known,   // a file records this key for the host
    unknown, // no file records a key of this type for the host
    changed, // a file records another key of this type for the host, or
             // revokes this one
};

// The name under which known_hosts files list a server: the host alone on
// port 22, else "[host]:port"; an IPv6 address without its brackets.
std::string KnownHostsName(const std::string& host, std::uint16_t port);

// Looks the key up for the name in the files, one after the other; a
// file that does not exist counts as empty. Hashed names, patterns with
// "*", "?" and "!", and @revoked lines count as OpenSSH counts them;
// @cert-authority lines do not.
HostKeyMatch MatchHostKey(const std::vector<std::string>& files, const std::string& name, const std::string& key);

// MatchHostKey's answer, and where it comes from, for the user to see.
struct HostKeyLookup {
    HostKeyMatch match;
    // For a changed key: the line that knows another key of its type, or
    // revokes it, as "file:line".
    std::string changedAt;
    // For an unknown key: the types of the keys known for the host
    // ("ssh-ed25519"), and the first line that knows one.
    std::vector<std::string> otherTypes;
    std::string otherTypesAt;
};
HostKeyLookup LookUpHostKey(const std::vector<std::string>& files, const std::string& name, const std::string& key);

// The line that records the key for the name: "name type base64".
std::string KnownHostsLine(const std::string& name, const std::string& key);

// The wire form of a key that known_hosts files and OpenSSH's public key
// files give in base64; empty for text that is not base64.
std::string HostKeyFromBase64(const std::string& text);

// "SHA256:" and the key's digest in base64, as ssh-keygen -l shows it.
std::string HostKeyFingerprint(const std::string& key);

// Appends the line to the file, on a line of its own even where the
// file's last line lacks its end, creating the file (readable by the user
// alone) and its folder when missing. Throws CFileException.
void AppendKnownHost(const std::string& file, const std::string& line);

// The files an SFTP connection looks keys up in: the user's own
// (~/.ssh/known_hosts), then Tolvark's, to which it adds the keys the user
// trusts.
std::vector<std::string> KnownHostsFiles();
std::string TolvarksKnownHostsFile();

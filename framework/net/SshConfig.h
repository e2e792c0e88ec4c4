#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// What OpenSSH's client configuration says of one host, as `ssh alias`
// reads it: the first value given wins, IdentityFile values add up.
struct SshHostConfig {
    std::string hostName;                   // the alias itself unless HostName says otherwise
    std::string user;                       // empty when none is given
    std::optional<std::uint16_t> port;      // none when none is given
    std::vector<std::string> identityFiles; // with "~" and the %-tokens expanded
};

// Reads the files in order (ssh reads ~/.ssh/config, then
// /etc/ssh/ssh_config) for `alias`, the host as the user typed it:
// "Host" blocks whose patterns ("*", "?", "!") match it, "Match" blocks
// with "all", "final", "host", "originalhost", "user" and "localuser"
// (others, such as "exec", never match), and "Include" with wildcards,
// relative to ~/.ssh or /etc/ssh. `user` and `port` are the login name
// and port the user gave, if any, which win over the files' as on ssh's
// command line: "Match user", "%r" and "%p" see them. A file that is
// missing or cannot be read counts as empty.
SshHostConfig ReadSshConfig(const std::string& alias, const std::string& user, std::optional<std::uint16_t> port,
                            const std::vector<std::string>& files);

// The files ssh reads: ~/.ssh/config, then /etc/ssh/ssh_config.
std::vector<std::string> SshConfigFiles();

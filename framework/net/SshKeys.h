#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct ssh_key_struct;

struct SshKeyFree {
    void operator()(ssh_key_struct* key) const;
};
using SshKey = std::unique_ptr<ssh_key_struct, SshKeyFree>;

// What an SSH login tried, to say so when nothing was taken.
class KeyAttempts {
public:
    // "the agent", "~/.ssh/id_ed25519"
    void Tried(const std::string& what) { m_keys.push_back(what); }
    void TriedPassword() { m_password = true; }
    void NoPassphrase(const std::string& file) { m_noPassphrase = file; }
    void WrongPassphrase(const std::string& file) { m_wrongPassphrase = file; }

    // "no key accepted (tried the agent and ~/.ssh/id_ed25519), and the
    // password was refused".
    std::string Detail() const;

private:
    std::vector<std::string> m_keys;
    bool m_password = false;
    std::string m_noPassphrase;
    std::string m_wrongPassphrase;
};

// The key files to try, those that exist: the ones that the
// configuration names, or, as with ssh, OpenSSH's default ones where it
// names none (~/.ssh/id_ed25519, id_ecdsa, id_rsa).
std::vector<std::string> IdentitiesToTry(const std::vector<std::string>& configured);

// A path as it may be shown: "~/.ssh/id_ed25519" in the home folder.
std::string ShownPath(const std::string& path);

// The public half of the key file: from the ".pub" file beside it, or
// from the key file itself (OpenSSH's own format holds it in clear);
// none when neither can be read.
SshKey ImportPublicKey(const std::string& file);

// Answers the passphrase of a key file; `again` after a wrong one.
using PassphraseSource = std::function<std::optional<std::string>(const std::string& keyFile, bool again)>;

// The private key, asking `passphrase` for the passphrase of a key that
// is protected by one, and once more after a wrong one; none, noted in
// `attempts`, when there is no passphrase or it is wrong.
SshKey ImportPrivateKey(const std::string& file, const PassphraseSource& passphrase, KeyAttempts& attempts);

/*
 * Finds the SSH key files to try, loads their public and private halves through libssh, and keeps
 * a record of what was tried so a failed login can be explained. IdentitiesToTry gives the
 * readable candidate files. ImportPublicKey reads a public key from the ".pub" file, the key file,
 * or an unencrypted private key. ImportPrivateKey asks a PassphraseSource when the key is
 * encrypted, and notes a missing or wrong passphrase in a KeyAttempts. KeyAttempts::Detail then
 * turns everything noted into one sentence.
 */
#include "framework/net/SshKeys.h"

#include <algorithm>
#include <libssh/libssh.h>
#include <unistd.h>

#include "framework/files/HomeFolder.h"

namespace {

// Says there is no passphrase: without a function of its own, OpenSSL
// would ask for one on the terminal.
int NoPassphrase(const char*, char*, std::size_t, int, int, void*)
{
    // A negative answer makes the import of an encrypted key fail at once instead of waiting on
    // input.
    return -1;
}

bool Readable(const std::string& file)
{
    // A missing file and an unreadable one both give false.
    return ::access(file.c_str(), R_OK) == 0;
}

// "a", "a and b", "a, b and c"
std::string Listed(const std::vector<std::string>& items)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        // For {"a", "b", "c"}: i=1 adds ", " and i=2 adds " and ", because 3 equals the size; an
        // empty list gives "".
        if (i > 0)
            text += i + 1 == items.size() ? " and " : ", ";
        text += items[i];
    }
    return text;
}

} // namespace

void SshKeyFree::operator()(ssh_key_struct* key) const
{
    // std::unique_ptr calls this only for a non-null key.
    ssh_key_free(key);
}

std::string KeyAttempts::Detail() const
{
    std::string text;
    // The passphrase fields hold only the file noted last, since each setter overwrites. With keys
    // {"the agent"} and a refused password this gives "no key accepted (tried the agent), and the
    // password was refused".
    if (!m_keys.empty())
        text = "no key accepted (tried " + Listed(m_keys) + ")";
    if (!m_noPassphrase.empty())
        text += (text.empty() ? "" : "; ") + m_noPassphrase + " needs its passphrase, and none was given";
    if (!m_wrongPassphrase.empty())
        text += (text.empty() ? "" : "; ") + std::string("the passphrase of ") + m_wrongPassphrase + " is wrong";
    if (m_password)
        text += text.empty() ? "the login name or password was refused" : ", and the password was refused";
    return text.empty() ? "no key found and no password given" : text;
}

std::vector<std::string> IdentitiesToTry(const std::vector<std::string>& configured)
{
    // The defaults, in the order ed25519, ecdsa, rsa, are added only when the configuration names
    // no file.
    std::vector<std::string> files = configured;
    if (files.empty())
        for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"})
            files.push_back(HomeFolder() + "/.ssh/" + name);
    // Configured files are filtered too, so the result can be empty.
    files.erase(std::remove_if(files.begin(), files.end(), [](const std::string& file) { return !Readable(file); }),
                files.end());
    return files;
}

std::string ShownPath(const std::string& path)
{
    const std::string home = HomeFolder();
    // The trailing "/" keeps home "/home/u" from matching "/home/uv/x". "/home/u/.ssh/id_rsa"
    // becomes "~/.ssh/id_rsa". An empty home leaves every path as it is.
    if (!home.empty() && path.rfind(home + "/", 0) == 0)
        return "~" + path.substr(home.size());
    return path;
}

SshKey ImportPublicKey(const std::string& file)
{
    ssh_key key = nullptr;
    if (Readable(file + ".pub") && ssh_pki_import_pubkey_file((file + ".pub").c_str(), &key) == SSH_OK)
        return SshKey(key);
    if (ssh_pki_import_pubkey_file(file.c_str(), &key) == SSH_OK)
        return SshKey(key);
    // An older format holds the public key only under the passphrase.
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, &NoPassphrase, nullptr, &key) == SSH_OK) {
        ssh_key publicKey = nullptr;
        // The private key is freed whether or not the export worked; only the public half is
        // returned.
        const int exported = ssh_pki_export_privkey_to_pubkey(key, &publicKey);
        ssh_key_free(key);
        if (exported == SSH_OK)
            return SshKey(publicKey);
    }
    return nullptr;
}

SshKey ImportPrivateKey(const std::string& file, const PassphraseSource& passphrase, KeyAttempts& attempts)
{
    ssh_key key = nullptr;
    // An unencrypted key loads here, so the source is never asked for it.
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, &NoPassphrase, nullptr, &key) == SSH_OK)
        return SshKey(key);
    // Round false is the first question and round true follows a wrong answer. If the source gives
    // nothing at first, NoPassphrase is noted. If it gives a wrong one and then nothing,
    // WrongPassphrase is noted. Two wrong answers fall through to the note after the loop.
    for (const bool again : {false, true}) {
        // An empty source counts as giving no passphrase.
        const std::optional<std::string> given = passphrase ? passphrase(file, again) : std::nullopt;
        if (!given) {
            if (again)
                attempts.WrongPassphrase(ShownPath(file));
            else
                attempts.NoPassphrase(ShownPath(file));
            return nullptr;
        }
        if (ssh_pki_import_privkey_file(file.c_str(), given->c_str(), &NoPassphrase, nullptr, &key) == SSH_OK)
            return SshKey(key);
    }
    attempts.WrongPassphrase(ShownPath(file));
    return nullptr;
}

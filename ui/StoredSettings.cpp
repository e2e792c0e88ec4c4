#include "ui/StoredSettings.h"

#include "framework/settings/SecretStore.h"
#include "framework/settings/SettingsStore.h"
#include "ui/PageFolderChoice.h"

namespace {

std::string KeyringKey(const StoredSettings& settings)
{
    return settings.user + "@" + settings.host;
}

std::string PassphraseKey(const std::string& keyFile)
{
    return "passphrase of " + keyFile;
}

} // namespace

std::optional<std::string> ReadKeyPassphrase(const std::string& application, const std::string& keyFile)
{
    std::optional<std::string> kept = SecretStore::Read(application, PassphraseKey(keyFile));
    if (kept && kept->empty())
        return std::nullopt;
    return kept;
}

bool WriteKeyPassphrase(const std::string& application, const std::string& keyFile, const std::string& passphrase)
{
    return SecretStore::Write(application, PassphraseKey(keyFile), passphrase);
}

// A password the settings file holds (from before a keyring was there)
// is read as before; the next save moves it into the keyring.
StoredSettings ReadStoredSettings(const CSettingsStore& store, const std::string& application)
{
    StoredSettings settings{store.Get("HostData", "Host", kDefaultHost), store.Get("HostData", "User"), {},
                            store.Get("Files", "Folder", DefaultPageFolder().c_str()),
                            store.Get("Files", "Subfolders", "0") == "1"};
    if (store.Has("HostData", "Password"))
        settings.password = store.Get("HostData", "Password");
    else if (!settings.user.empty())
        settings.password = SecretStore::Read(application, KeyringKey(settings)).value_or("");
    return settings;
}

// The password goes to the keyring, and out of the settings file, when
// the desktop has one; else into the settings file, readable by the user
// alone.
void WriteStoredSettings(CSettingsStore& store, const std::string& application, const StoredSettings& settings)
{
    store.Write("HostData", "Host", settings.host);
    store.Write("HostData", "User", settings.user);
    if (!settings.user.empty() && SecretStore::Write(application, KeyringKey(settings), settings.password))
        store.Remove("HostData", "Password");
    else
        store.Write("HostData", "Password", settings.password);
    store.Write("Files", "Folder", settings.pageFolder);
    if (settings.subfolders)
        store.Write("Files", "Subfolders", "1");
    else
        store.Remove("Files", "Subfolders");
}


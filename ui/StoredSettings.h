#pragma once

#include <optional>
#include <string>

class CSettingsStore;

// The settings of the configuration dialog, in the settings store's
// sections "HostData" (Host, User, Password) and "Files" (Folder, and
// Subfolders=1 while subfolders are sent too; absent otherwise, as a user
// who never chose them left the store). Where the desktop has a keyring,
// the password is kept there instead of in the settings file, under the
// application's name and "login@host". The window and tolvark-sync share
// them.
// The FTP host of the hosting service the program is made for: what the
// Host field holds until the user names another.
inline constexpr const char* kDefaultHost = "ftp.larkhaven.example";

struct StoredSettings {
    std::string host;
    std::string user;
    std::string password;
    std::string pageFolder;
    bool subfolders = false;
};

StoredSettings ReadStoredSettings(const CSettingsStore& store, const std::string& application);

// The passphrase of an SSH key file, which the keyring keeps under the
// application's name and "passphrase of" and the file's path; none when no
// keyring holds one. An empty one stands for none.
std::optional<std::string> ReadKeyPassphrase(const std::string& application, const std::string& keyFile);
// False when no keyring took it.
bool WriteKeyPassphrase(const std::string& application, const std::string& keyFile, const std::string& passphrase);
void WriteStoredSettings(CSettingsStore& store, const std::string& application, const StoredSettings& settings);

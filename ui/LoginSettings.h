#pragma once

#include <string>

// The four settings of the login and the page folder, in the settings
// store's sections "HostData" (Host, User, Password) and "Files"
// (Folder). Where the desktop has a keyring, the password is kept there
// instead of in the settings file.
struct LoginSettings {
    std::string host;
    std::string user;
    std::string password;
    std::string pageFolder;
};

LoginSettings ReadLoginSettings();
void WriteLoginSettings(const LoginSettings& settings);

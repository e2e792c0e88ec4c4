#include "ui/StoredSettings.h"

#include "framework/gui/SecretStore.h"
#include "framework/gui/WinApp.h"
#include "res/ProgramResources.h"

namespace {

std::string ReadSetting(const char* section, const char* entry, const char* def)
{
    CWinApp* app = AfxGetApp();
    return app ? app->GetProfileString(section, entry, def) : std::string(def ? def : "");
}

void WriteSetting(const char* section, const char* entry, const std::string& value)
{
    if (CWinApp* app = AfxGetApp())
        app->WriteProfileString(section, entry, value);
}

// The keyring keeps a password per login and host.
std::string KeyringKey(const StoredSettings& settings)
{
    return settings.user + "@" + settings.host;
}

} // namespace

// A password the settings file holds (from before a keyring was there)
// is read as before; the next save moves it into the keyring.
StoredSettings ReadStoredSettings()
{
    StoredSettings settings{ReadSetting("HostData", "Host", kDefaultHost), ReadSetting("HostData", "User", nullptr),
                            {}, ReadSetting("Files", "Folder", "/"), ReadSetting("Files", "Subfolders", "0") == "1"};
    CWinApp* app = AfxGetApp();
    if (app && app->HasProfileValue("HostData", "Password"))
        settings.password = app->GetProfileString("HostData", "Password");
    else if (!settings.user.empty())
        settings.password = SecretStore::Read(KeyringKey(settings)).value_or("");
    return settings;
}

// The password goes to the keyring, and out of the settings file, when
// the desktop has one; else into the settings file, readable by the user
// alone.
void WriteStoredSettings(const StoredSettings& settings)
{
    WriteSetting("HostData", "Host", settings.host);
    WriteSetting("HostData", "User", settings.user);
    CWinApp* app = AfxGetApp();
    if (app && !settings.user.empty() && SecretStore::Write(KeyringKey(settings), settings.password))
        app->RemoveProfileValue("HostData", "Password");
    else
        WriteSetting("HostData", "Password", settings.password);
    WriteSetting("Files", "Folder", settings.pageFolder);
    if (settings.subfolders)
        WriteSetting("Files", "Subfolders", "1");
    else if (app)
        app->RemoveProfileValue("Files", "Subfolders");
}


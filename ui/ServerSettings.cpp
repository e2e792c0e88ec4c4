#include "ui/ServerSettings.h"

#include <optional>

#include "framework/gui/WinApp.h"
#include "framework/net/HostField.h"
#include "framework/net/InternetException.h"

namespace {

constexpr const char* kPassiveSection = "Passive";
constexpr const char* kCertificateSection = "TrustedCertificates";

std::optional<std::string> KeyOf(const std::string& hostField)
{
    try {
        return ParseHostField(hostField).Key();
    } catch (const CInternetException&) {
        return std::nullopt;
    }
}

} // namespace

ServerChoices ReadServerChoices(const std::string& hostField)
{
    const std::optional<std::string> key = KeyOf(hostField);
    CWinApp* app = AfxGetApp();
    if (!key || !app)
        return {};
    return {.passive = app->GetProfileString(kPassiveSection, *key) == "1",
            .trustedCertificate = app->GetProfileString(kCertificateSection, *key)};
}

void RememberPassiveMode(const std::string& hostField)
{
    if (const std::optional<std::string> key = KeyOf(hostField); key && AfxGetApp())
        AfxGetApp()->WriteProfileString(kPassiveSection, *key, "1");
}

void RememberTrustedCertificate(const std::string& hostField, const std::string& fingerprint)
{
    if (const std::optional<std::string> key = KeyOf(hostField); key && AfxGetApp())
        AfxGetApp()->WriteProfileString(kCertificateSection, *key, fingerprint);
}

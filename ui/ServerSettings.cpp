/*
 * Keeps what runs learnt of a server under the key of the parsed Host field, so fields spelt
 * differently that name the same server share one entry.
 */
#include "ui/ServerSettings.h"

#include <optional>

#include "framework/net/HostField.h"
#include "framework/net/InternetException.h"
#include "framework/settings/SettingsStore.h"

namespace {

constexpr const char* kPassiveSection = "Passive";
constexpr const char* kCertificateSection = "TrustedCertificates";

std::optional<std::string> KeyOf(const std::string& hostField)
{
    // A Host field that does not parse gives no key: reading then returns default choices, and
    // remembering writes nothing.
    try {
        return ParseHostField(hostField).Key();
    } catch (const CInternetException&) {
        return std::nullopt;
    }
}

} // namespace

ServerChoices ReadServerChoices(const CSettingsStore& store, const std::string& hostField)
{
    const std::optional<std::string> key = KeyOf(hostField);
    if (!key)
        return {};
    // Only a stored "1" counts as passive; the fingerprint is returned as stored.
    return {.passive = store.Get(kPassiveSection, *key) == "1",
            .trustedCertificate = store.Get(kCertificateSection, *key)};
}

void RememberPassiveMode(CSettingsStore& store, const std::string& hostField)
{
    if (const std::optional<std::string> key = KeyOf(hostField))
        store.Write(kPassiveSection, *key, "1");
}

void RememberTrustedCertificate(CSettingsStore& store, const std::string& hostField, const std::string& fingerprint)
{
    if (const std::optional<std::string> key = KeyOf(hostField))
        store.Write(kCertificateSection, *key, fingerprint);
}

#pragma once

#include <optional>
#include <string>

// The desktop's keyring (a Secret Service such as GNOME Keyring or
// KWallet), holding secrets under an application's name and a key of the
// caller's. Each call waits for the keyring's answer, at most ten seconds,
// and nothing else of the program runs meanwhile (no events are served).
namespace SecretStore {

// The secret kept under the key; "" when the keyring holds none; nothing
// when no keyring answered.
std::optional<std::string> Read(const std::string& application, const std::string& key);
// False when no keyring took it.
bool Write(const std::string& application, const std::string& key, const std::string& secret);

} // namespace SecretStore

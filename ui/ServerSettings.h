#pragma once

#include <string>

#include "framework/net/ServerChoices.h"

class CSettingsStore;

// What runs learnt of each server, kept in the settings store per server
// (protocol, host and port, whatever the Host field's spelling): in the
// section "Passive" the servers that need passive data connections, in
// "TrustedCertificates" the fingerprint of the certificate the user chose
// to trust. A Host field that names no server has no choices.
ServerChoices ReadServerChoices(const CSettingsStore& store, const std::string& hostField);
void RememberPassiveMode(CSettingsStore& store, const std::string& hostField);
void RememberTrustedCertificate(CSettingsStore& store, const std::string& hostField, const std::string& fingerprint);

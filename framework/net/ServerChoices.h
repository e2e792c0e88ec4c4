#pragma once

#include <string>

// What earlier runs learnt of a server, which the caller keeps for it.
struct ServerChoices {
    // FTP and FTPS: data connections are passive from the start, because
    // active ones did not come about with this server.
    bool passive = false;
    // FTPS: the SHA-256 fingerprint of the certificate that the user chose
    // to trust for this server although it fails verification.
    std::string trustedCertificate{};
};

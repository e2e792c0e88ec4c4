#pragma once

#include <string>

#include "framework/net/ServerTrust.h"
#include "upload/UploadOwner.h"

// Puts a server that could not be trusted before the user: a certificate
// or an unknown host key with the question whether to trust it from now
// on, a changed host key with a warning only. Returns true when the user
// chose to trust it and it is recorded (the certificate in `login`'s
// choices and through the owner, the host key in Tolvark's known_hosts
// file), so that the login can be tried again.
bool TrustAfterAsking(const TrustProblem& problem, UploadLogin& login, IUploadOwner& owner);

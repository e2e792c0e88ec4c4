#include "upload/ServerTrustQuestion.h"

#include "framework/files/File.h"
#include "framework/net/KnownHosts.h"

namespace {

bool TrustCertificate(const TrustProblem& problem, UploadLogin& login, IUploadOwner& owner)
{
    std::string text = "The certificate of " + login.host + " cannot be trusted: " + problem.reason + ".\n\n";
    if (problem.replacesTrusted)
        text += "It is not the certificate you chose to trust for this server before.\n\n";
    text += "Its SHA-256 fingerprint:\n" + problem.fingerprint +
            "\n\nCompare it with the one your host publishes. Trust exactly this certificate for this server "
            "from now on?";
    if (!owner.AskYesNo(text))
        return false;
    login.choices.trustedCertificate = problem.fingerprint;
    owner.RememberTrustedCertificate(problem.fingerprint);
    return true;
}

bool TrustHostKey(const TrustProblem& problem, const UploadLogin& login, IUploadOwner& owner)
{
    const std::string file = TolvarksKnownHostsFile();
    const std::string text = "The host key of " + login.host + " is not known on this computer.\n\nIts fingerprint:\n" +
                             problem.fingerprint +
                             "\n\nCompare it with the one your host publishes. Trust this key for this server from "
                             "now on? It is added to " + file + ".";
    if (!owner.AskYesNo(text))
        return false;
    try {
        AppendKnownHost(file, problem.knownHostsLine);
    } catch (const CFileException& e) {
        owner.ShowMessage("The host key could not be added to " + file + ": " + e.m_strReason);
        return false;
    }
    return true;
}

// Never asked about: the user cannot tell a new key from an attacker's.
void WarnOfChangedHostKey(const TrustProblem& problem, const UploadLogin& login, IUploadOwner& owner)
{
    owner.ShowMessage("WARNING: the host key of " + login.host +
                      " is not the one known for it. Someone may be pretending to be the server, or its owner "
                      "has changed the key.\n\nThe key it offered:\n" + problem.fingerprint +
                      "\n\nNothing was sent. If the server's owner confirms the new key, remove the old one from "
                      "~/.ssh/known_hosts or " + TolvarksKnownHostsFile() + " and send again.");
}

} // namespace

bool TrustAfterAsking(const TrustProblem& problem, UploadLogin& login, IUploadOwner& owner)
{
    switch (problem.kind) {
    case TrustProblem::Kind::certificate:
        return TrustCertificate(problem, login, owner);
    case TrustProblem::Kind::unknownHostKey:
        return TrustHostKey(problem, login, owner);
    case TrustProblem::Kind::changedHostKey:
        WarnOfChangedHostKey(problem, login, owner);
        return false;
    }
    return false;
}

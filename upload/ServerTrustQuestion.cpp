#include "upload/ServerTrustQuestion.h"

#include "framework/files/File.h"
#include "framework/net/KnownHosts.h"

namespace {

// One the user trusted before and that changed is the sign of an attack as
// much as of a new certificate: both fingerprints, and the warning.
bool TrustCertificate(const TrustProblem& problem, UploadLogin& login, IUploadOwner& owner)
{
    std::string text = "The certificate of " + login.host + " cannot be trusted: " + problem.reason + ".\n\n";
    if (problem.replacesTrusted)
        text += "It is not the certificate you chose to trust for this server before. Someone may be pretending "
                "to be the server, or its owner has changed the certificate.\n\nThe SHA-256 fingerprint of the "
                "one you trusted:\n" + login.choices.trustedCertificate + "\n\nOf the one it offers now:\n";
    else
        text += "Its SHA-256 fingerprint:\n";
    text += problem.fingerprint +
            "\n\nCompare it with the one your host publishes. Trust exactly this certificate for this server "
            "from now on?";
    const auto tone = problem.replacesTrusted ? IUploadOwner::Tone::warning : IUploadOwner::Tone::question;
    if (!owner.AskYesNo(text, tone))
        return false;
    login.choices.trustedCertificate = problem.fingerprint;
    owner.RememberTrustedCertificate(problem.fingerprint);
    return true;
}

// A server that offers a key of another type than the one known for it is
// asked about as OpenSSH asks, with what is known said.
bool TrustHostKey(const TrustProblem& problem, const UploadLogin& login, IUploadOwner& owner)
{
    const std::string file = TolvarksKnownHostsFile();
    std::string text = "The host key of " + login.host + " is not known on this computer.\n\n";
    if (!problem.otherKnownTypes.empty())
        text += "A key of another type (" + problem.otherKnownTypes + ") is known for it, in " +
                problem.otherKnownAt + ".\n\n";
    text += "Its fingerprint:\n" + problem.fingerprint +
            "\n\nCompare it with the one your host publishes. Trust this key for this server from now on? It is "
            "added to " + file + ".";
    if (!owner.AskYesNo(text, IUploadOwner::Tone::question))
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
    owner.ShowWarning("WARNING: the host key of " + login.host + " is not the one known for it in " +
                      problem.knownAt + ". Someone may be pretending to be the server, or its owner has changed "
                      "the key.\n\nThe key it offered:\n" + problem.fingerprint +
                      "\n\nNothing was sent. If the server's owner confirms the new key, remove the old one from " +
                      problem.knownAt + " and send again.");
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

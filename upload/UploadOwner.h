#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "framework/net/ServerChoices.h"

// The login of a run, copied by the window when the user presses Send,
// with what earlier runs learnt of the server.
struct UploadLogin {
    std::string host;
    std::string user;
    std::string password;
    ServerChoices choices{};
    // When set, hears the conversation with the server (CInternetSession::
    // SetConversationListener), on the worker.
    std::function<void(const std::string& line)> conversation{};
};

// What the upload run needs of the window it reports to. The run calls it
// from the worker thread; the window decides how each call reaches the
// screen.
class IUploadOwner {
public:
    virtual void SetStatusText(const std::string& text) = 0;
    virtual void ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone,
                              std::int64_t runTotal) = 0;
    // A file's bytes start to go, and the file is on the server whole and
    // recorded: for an owner that shows files rather than texts.
    virtual void OnFileStarted(const std::string& name, std::int64_t size) = 0;
    virtual void OnFileSent(const std::string& name, std::int64_t size) = 0;
    // A message box with an OK button; returns once it is closed.
    virtual void ShowMessage(const std::string& text) = 0;
    // The same with the warning icon: for a sign that someone may pretend
    // to be the server.
    virtual void ShowWarning(const std::string& text) = 0;
    // How a question looks: a warning is asked on a sign that someone may
    // pretend to be the server.
    enum class Tone { question, warning };
    // A question with Yes and No, No the default, so that Return alone
    // never says yes to trusting a server. True for Yes. Returns once it
    // is answered.
    virtual bool AskYesNo(const std::string& text, Tone tone) = 0;
    // The passphrase of an SSH key file that the server would take, or none
    // when the user gives none; `again` when the one given before was
    // wrong. The owner may answer from where it keeps passphrases, and keep
    // the one the user gives. Returns once it is answered.
    virtual std::optional<std::string> AskPassphrase(const std::string& keyFile, bool again) = 0;
    // What the run learnt of the server, for the next runs: active data
    // connections do not come about with it, or the user trusts the
    // certificate with this fingerprint.
    virtual void RememberPassiveMode() = 0;
    virtual void RememberTrustedCertificate(const std::string& fingerprint) = 0;
    // The run's last call, once it is done with the tracker.
    virtual void OnUploadFinished() = 0;

protected:
    ~IUploadOwner() = default;
};

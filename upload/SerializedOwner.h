#pragma once

#include <mutex>

#include "upload/UploadOwner.h"

// Passes every call on to an owner that expects one worker, one call at a
// time, when several connections of a run report at once.
class CSerializedOwner : public IUploadOwner {
public:
    explicit CSerializedOwner(IUploadOwner& owner) : m_owner(owner) {}

    void SetStatusText(const std::string& text) override;
    void ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone,
                      std::int64_t runTotal) override;
    void OnFileStarted(const std::string& name, std::int64_t size) override;
    void OnFileSent(const std::string& name, std::int64_t size) override;
    void ShowMessage(const std::string& text) override;
    void ShowWarning(const std::string& text) override;
    bool AskYesNo(const std::string& text, Tone tone) override;
    std::optional<std::string> AskPassphrase(const std::string& keyFile, bool again) override;
    void RememberPassiveMode() override;
    void RememberTrustedCertificate(const std::string& fingerprint) override;
    void OnUploadFinished() override;

private:
    IUploadOwner& m_owner;
    std::mutex m_mutex;
};

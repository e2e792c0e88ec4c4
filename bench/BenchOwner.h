#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "upload/UploadOwner.h"

// The benchmarks' window, which shows nothing: keeps the last status and
// how far the run got, says no to every question, and tells when the run
// has ended. One run for each.
class BenchOwner : public IUploadOwner {
public:
    std::atomic<std::int64_t> runDone{0};
    std::atomic<std::int64_t> runTotal{0};
    std::atomic<long long> reports{0};
    std::atomic<std::size_t> filesSent{0};
    std::atomic<bool> finished{false};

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

    // Waits until the run has ended.
    void Wait();
    std::string Last();

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::string m_last;
};

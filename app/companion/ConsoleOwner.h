#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "upload/UploadOwner.h"

class CSettingsStore;

// What a run shows on a console. On a terminal one progress line, redrawn
// at most ten times a second; elsewhere (a log, a pipe) one line per file
// sent. Messages, questions and errors go to stderr, a line each. Called
// from the worker thread; the main thread only waits.
class CConsoleOwner : public IUploadOwner {
public:
    // `passphrase` answers the passphrase of an SSH key file; nobody is
    // asked.
    CConsoleOwner(CSettingsStore& store, std::string hostField, bool quiet,
                  std::function<std::optional<std::string>(const std::string& keyFile)> passphrase = {});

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

    // Waits until the run has ended, at most `wait`; true when it has.
    bool WaitFinished(std::chrono::milliseconds wait);

private:
    using Clock = std::chrono::steady_clock;

    void DrawProgress(bool evenIfRecent);
    void ClearProgress();
    void Error(const std::string& text);

    CSettingsStore& m_store;
    std::string m_hostField;
    const bool m_quiet;
    const std::function<std::optional<std::string>(const std::string&)> m_passphrase;
    const bool m_terminal; // stdout is a terminal
    std::string m_file;
    std::int64_t m_fileDone = 0, m_fileSize = 0, m_runDone = 0, m_runTotal = 0;
    Clock::time_point m_start = Clock::now();
    Clock::time_point m_lastDrawn{};
    bool m_lineShown = false;

    std::mutex m_mutex;
    std::condition_variable m_finishedChanged;
    bool m_finished = false;
};

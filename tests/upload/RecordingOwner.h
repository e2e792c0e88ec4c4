#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "upload/UploadOwner.h"

// Stands in for the window: keeps what the run reports, lets a test act at
// a given report, and tells when the run has finished.
class RecordingOwner : public IUploadOwner {
public:
    struct Progress {
        std::int64_t fileDone, fileSize, runDone, runTotal;
        bool operator==(const Progress&) const = default;
    };

    bool keepProgress = true;
    bool answerYes = false; // to every question
    std::optional<std::string> passphrase; // to every request for a passphrase
    std::function<void(const std::string&)> onStatus;   // called on the worker
    std::function<void(const Progress&)> onProgress;    // called on the worker

    void SetStatusText(const std::string& text) override
    {
        {
            std::lock_guard lock(m_mutex);
            m_status.push_back(text);
        }
        if (onStatus)
            onStatus(text);
    }

    void ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone,
                      std::int64_t runTotal) override
    {
        const Progress p{fileDone, fileSize, runDone, runTotal};
        if (keepProgress) {
            std::lock_guard lock(m_mutex);
            m_progress.push_back(p);
        }
        if (onProgress)
            onProgress(p);
    }

    void ShowMessage(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
    }

    void OnFileStarted(const std::string& name, std::int64_t) override
    {
        std::lock_guard lock(m_mutex);
        m_files.push_back("started " + name);
    }

    void OnFileSent(const std::string& name, std::int64_t) override
    {
        std::lock_guard lock(m_mutex);
        m_files.push_back("sent " + name);
    }

    // Kept among the messages, and counted.
    void ShowWarning(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(text);
        ++m_warnings;
    }

    // Kept among the questions, a warning marked so.
    bool AskYesNo(const std::string& text, Tone tone) override
    {
        std::lock_guard lock(m_mutex);
        m_questions.push_back((tone == Tone::warning ? "WARNING " : "") + text);
        return answerYes;
    }

    std::optional<std::string> AskPassphrase(const std::string& keyFile, bool again) override
    {
        std::lock_guard lock(m_mutex);
        m_questions.push_back("passphrase of " + keyFile + (again ? ", again" : ""));
        return passphrase;
    }

    void RememberPassiveMode() override
    {
        std::lock_guard lock(m_mutex);
        m_remembered.push_back("passive");
    }

    void RememberTrustedCertificate(const std::string& fingerprint) override
    {
        std::lock_guard lock(m_mutex);
        m_remembered.push_back("certificate " + fingerprint);
    }

    void OnUploadFinished() override
    {
        std::lock_guard lock(m_mutex);
        ++m_finished;
        m_done.notify_all();
    }

    // Waits until the run has called its completion.
    bool WaitFinished(int runs = 1)
    {
        std::unique_lock lock(m_mutex);
        return m_done.wait_for(lock, std::chrono::seconds(60), [&] { return m_finished >= runs; });
    }

    std::vector<std::string> Status() const { return Copy(m_status); }
    std::vector<Progress> ProgressReports() const { return Copy(m_progress); }
    std::vector<std::string> Messages() const { return Copy(m_messages); }
    std::vector<std::string> Questions() const { return Copy(m_questions); }
    // "started name", "sent name", as the run called.
    std::vector<std::string> Files() const { return Copy(m_files); }
    // "passive", "certificate AB:CD:...", in the order the run asked.
    std::vector<std::string> Remembered() const { return Copy(m_remembered); }
    int Finished() const
    {
        std::lock_guard lock(m_mutex);
        return m_finished;
    }
    // How many of the messages had the warning icon.
    int Warnings() const
    {
        std::lock_guard lock(m_mutex);
        return m_warnings;
    }

private:
    template <class T>
    std::vector<T> Copy(const std::vector<T>& from) const
    {
        std::lock_guard lock(m_mutex);
        return from;
    }

    mutable std::mutex m_mutex;
    std::condition_variable m_done;
    std::vector<std::string> m_status;
    std::vector<Progress> m_progress;
    std::vector<std::string> m_messages;
    std::vector<std::string> m_questions;
    std::vector<std::string> m_files;
    std::vector<std::string> m_remembered;
    int m_finished = 0;
    int m_warnings = 0;
};

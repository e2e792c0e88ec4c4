/*
 * Owner for the benchmarks that shows nothing. The status text is kept under the mutex, progress
 * and file counts in atomics, and every question or passphrase is refused with a note on stderr.
 * OnUploadFinished wakes Wait through the condition variable.
 */
#include "bench/BenchOwner.h"

#include <cstdio>

void BenchOwner::SetStatusText(const std::string& text)
{
    std::lock_guard lock(m_mutex);
    m_last = text;
}

void BenchOwner::ShowProgress(std::int64_t, std::int64_t, std::int64_t done, std::int64_t total)
{
    // Only the run's figures are kept; reports counts the calls.
    runDone = done;
    runTotal = total;
    ++reports;
}

void BenchOwner::OnFileStarted(const std::string&, std::int64_t) {}

void BenchOwner::OnFileSent(const std::string&, std::int64_t)
{
    ++filesSent;
}

void BenchOwner::ShowMessage(const std::string& text)
{
    std::fprintf(stderr, "  message: %s\n", text.c_str());
}

void BenchOwner::ShowWarning(const std::string& text)
{
    std::fprintf(stderr, "  warning: %s\n", text.c_str());
}

bool BenchOwner::AskYesNo(const std::string& text, Tone)
{
    std::fprintf(stderr, "  question, answered no: %s\n", text.c_str());
    // Always no, so a benchmark never trusts anything new.
    return false;
}

std::optional<std::string> BenchOwner::AskPassphrase(const std::string& keyFile, bool)
{
    std::fprintf(stderr, "  passphrase of %s asked for, none given\n", keyFile.c_str());
    return std::nullopt;
}

void BenchOwner::RememberPassiveMode() {}

void BenchOwner::RememberTrustedCertificate(const std::string&) {}

void BenchOwner::OnUploadFinished()
{
    // Set under the mutex, so a Wait between its check and its sleep cannot miss the notification.
    std::lock_guard lock(m_mutex);
    finished = true;
    m_done.notify_all();
}

void BenchOwner::Wait()
{
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [&] { return finished.load(); });
}

std::string BenchOwner::Last()
{
    std::lock_guard lock(m_mutex);
    return m_last;
}

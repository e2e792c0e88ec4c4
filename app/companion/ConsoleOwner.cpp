/*
 * Shows an upload run on a console, for the worker thread that calls it. Progress figures are kept
 * in members and drawn as one line rewritten in place when stdout is a terminal. Elsewhere each
 * sent file gets its own line. Messages, warnings and questions go to stderr after the progress
 * line is cleared. OnUploadFinished sets a flag under a mutex that the main thread's WaitFinished
 * waits on.
 */
#include "app/companion/ConsoleOwner.h"

#include <iostream>
#include <unistd.h>

#include "framework/files/TextConversion.h"
#include "framework/settings/SettingsStore.h"
#include "ui/ServerSettings.h"
#include "upload/ProgressFormat.h"
#include "upload/UploadReport.h"

namespace {

// Limits routine redraws to ten a second; a new file redraws at once.
constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Rounds to whole seconds: 75.4 gives 75 and prints "1:15 left".
std::string TimeLeft(double seconds)
{
    const auto whole = static_cast<long long>(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld left", whole / 60, whole % 60);
    return text;
}

} // namespace

CConsoleOwner::CConsoleOwner(CSettingsStore& store, std::string hostField, bool quiet,
                             std::function<std::optional<std::string>(const std::string&)> passphrase)
    : m_store(store),
      m_hostField(std::move(hostField)),
      m_quiet(quiet),
      m_passphrase(std::move(passphrase)),
      m_terminal(::isatty(STDOUT_FILENO) == 1)
{
}

// The status texts name what the lines and the progress show already.
void CConsoleOwner::SetStatusText(const std::string&) {}

// Stores the figures even when the redraw is skipped, so the next drawn line is current.
void CConsoleOwner::ShowProgress(std::int64_t fileDone, std::int64_t fileSize, std::int64_t runDone,
                                 std::int64_t runTotal)
{
    m_fileDone = fileDone;
    m_fileSize = fileSize;
    m_runDone = runDone;
    m_runTotal = runTotal;
    DrawProgress(false);
}

void CConsoleOwner::OnFileStarted(const std::string& name, std::int64_t size)
{
    m_file = PrintableName(name);
    m_fileDone = 0;
    m_fileSize = size;
    // A new file redraws at once, whatever the time since the last line.
    DrawProgress(true);
}

void CConsoleOwner::OnFileSent(const std::string& name, std::int64_t size)
{
    // On a terminal the progress line stands in for these lines.
    if (m_quiet || m_terminal)
        return;
    std::printf("sent %s (%s)\n", PrintableName(name).c_str(), FormatSize(size).c_str());
    std::fflush(stdout);
}

// "logo.gif  12.0K of 48.0K  1.20M of 3.40M  250K/s  0:12 left"
void CConsoleOwner::DrawProgress(bool evenIfRecent)
{
    if (m_quiet || !m_terminal)
        return;
    const Clock::time_point now = Clock::now();
    if (!evenIfRecent && now - m_lastDrawn < kRedrawEvery)
        return;
    m_lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    // The rate is averaged from the owner's construction. For example 3,000,000 bytes after 12 s
    // gives 250,000 bytes a second, and 1,000,000 still to go gives "0:04 left".
    const double rate = seconds > 0 ? static_cast<double>(m_runDone) / seconds : 0;
    std::string line = m_file + "  " + FormatFigures(m_fileDone, m_fileSize) + "  " + FormatFigures(m_runDone, m_runTotal);
    // With no bytes sent yet the speed and time left are left out, which also avoids dividing by
    // zero.
    if (rate > 0) {
        line += "  " + FormatSize(static_cast<std::int64_t>(rate)) + "/s";
        line += "  " + TimeLeft(static_cast<double>(m_runTotal - m_runDone) / rate);
    }
    // Back to the line's start, the new line, and the rest of the old one
    // cleared.
    std::printf("\r%s\033[K", line.c_str());
    std::fflush(stdout);
    m_lineShown = true;
}

void CConsoleOwner::ClearProgress()
{
    // Only a drawn line is cleared, so output that is not a terminal never gets escape codes.
    if (m_lineShown) {
        std::printf("\r\033[K");
        std::fflush(stdout);
        m_lineShown = false;
    }
}

void CConsoleOwner::Error(const std::string& text)
{
    // Clears the progress line first, so an error never continues it. Each line of text gets its
    // own prefix: "a\nb" prints two prefixed lines.
    ClearProgress();
    std::string line;
    for (char c : text) {
        if (c == '\n') {
            std::cerr << "tolvark-sync: " << line << '\n';
            line.clear();
        } else {
            line += c;
        }
    }
    std::cerr << "tolvark-sync: " << line << std::endl;
}

void CConsoleOwner::ShowMessage(const std::string& text)
{
    Error(text);
}

void CConsoleOwner::ShowWarning(const std::string& text)
{
    Error(text);
}

// On a terminal the user answers, No unless they type yes; a schedule has
// nobody to ask, and trusts nothing new.
bool CConsoleOwner::AskYesNo(const std::string& text, Tone)
{
    Error(text);
    // Both stdin and stderr must be terminals: the question is shown on one and answered on the
    // other.
    if (::isatty(STDIN_FILENO) != 1 || ::isatty(STDERR_FILENO) != 1) {
        Error("Not trusted: nobody here to answer. Answer it on a terminal, or in Tolvark's window.");
        return false;
    }
    std::cerr << "Trust it? [y/N] " << std::flush;
    std::string answer;
    std::getline(std::cin, answer);
    // Only "y", "Y" and "yes" mean yes; an empty line or "Yes" is no.
    return answer == "y" || answer == "Y" || answer == "yes";
}

// A wrong passphrase stays wrong: there is nobody to ask for another.
std::optional<std::string> CConsoleOwner::AskPassphrase(const std::string& keyFile, bool again)
{
    // A second ask means the given passphrase was refused, and it would be refused again.
    if (again || !m_passphrase)
        return std::nullopt;
    return m_passphrase(keyFile);
}

void CConsoleOwner::RememberPassiveMode()
{
    ::RememberPassiveMode(m_store, m_hostField);
}

void CConsoleOwner::RememberTrustedCertificate(const std::string& fingerprint)
{
    ::RememberTrustedCertificate(m_store, m_hostField, fingerprint);
}

void CConsoleOwner::OnUploadFinished()
{
    // Clears the progress line before waking the main thread, which may print next.
    ClearProgress();
    std::lock_guard lock(m_mutex);
    m_finished = true;
    m_finishedChanged.notify_all();
}

bool CConsoleOwner::WaitFinished(std::chrono::milliseconds wait)
{
    std::unique_lock lock(m_mutex);
    // Returns the flag itself, so a timeout before the finish gives false.
    return m_finishedChanged.wait_for(lock, wait, [this] { return m_finished; });
}

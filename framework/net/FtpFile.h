#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/net/InternetException.h"
#include "framework/net/RemoteSite.h"

class CurlTransfer;
class FtpControlConnection;

// A file being stored on an FTP or FTPS server (CInternetFile tells what
// it does). Its bytes stream over the data connection as they are
// written, into a temporary file beside the one named, which takes the
// name only once the server has the file whole.
class FtpFile final : public RemoteFile {
public:
    // Starts the store and waits until the server has accepted it. With a
    // temporary name, the file is stored under that name, and Close
    // renames it to `name`; without one, under `name` itself.
    // With `mode`, the file gets those permissions before it takes its name.
    FtpFile(std::shared_ptr<FtpControlConnection> control, std::string name, std::string temporaryName,
            std::optional<ModeToKeep> mode);
    ~FtpFile() override;
    FtpFile(const FtpFile&) = delete;
    FtpFile& operator=(const FtpFile&) = delete;

    void Write(const void* data, std::size_t size) override;
    void Close() override;
    void Discard() override;

private:
    static std::size_t Read(char* to, std::size_t size, std::size_t count, void* file);
    static int OnCurlProgress(void* file, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void WriteThrough(const char* data, std::size_t size);
    void SendGathered();
    void Drain();
    void Finish();
    void CheckHeldWhole();
    void CheckModeSet();
    [[noreturn]] void RefuseWhole(const std::string& detail, Refusal refusal);
    void Rename();
    void RemoveTemporaryCopy();
    bool DriveUntil(const std::function<bool()>& done, curl_socket_t alsoWake = CURL_SOCKET_BAD);
    curl_socket_t StartWakeSocket() const;
    // Fails the file where the watch on the server stopped the driving.
    void FailIfWatchStopped();
    bool Watch();
    std::uint64_t BytesOnTheWay() const;
    void Resume();
    void ThrowUnlessOpen() const;
    [[noreturn]] void Fail(std::optional<std::uint32_t> error = std::nullopt);
    void Abandon();

    enum class State { open, closed, failed };
    using Clock = std::chrono::steady_clock;

    std::shared_ptr<FtpControlConnection> m_control;
    std::unique_ptr<CurlTransfer> m_transfer;
    std::string m_name;
    std::string m_temporaryName;
    std::optional<ModeToKeep> m_mode;
    State m_state = State::open;
    std::optional<CInternetException> m_failure;

    std::size_t m_pieceSize;
    std::unique_ptr<char[]> m_buffer;
    std::size_t m_gathered = 0;
    std::size_t m_handedOut = 0; // of the gathered bytes, those curl has taken
    std::uint64_t m_handedTotal = 0;
    bool m_asked = false;        // curl has asked for bytes: the data connection is up
    bool m_paused = false;       // curl waits for bytes: resume it when there are some
    bool m_ending = false;       // no byte follows the gathered ones
    bool m_cancelled = false;
    bool m_stalled = false;
    bool m_serverCannotConnect = false; // for an active data connection
    bool m_cutOff = false; // the server ended the data connection with bytes still to come

    Clock::time_point m_lastAdvance;
};

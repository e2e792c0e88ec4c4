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

class CurlTransfer;
class FtpControlConnection;

// A file being stored on the server, opened by CFtpConnection::OpenFile.
// Its bytes stream over the data connection as they are written, into a
// temporary file beside the one named, which takes the name only once the
// server has the file whole: the old copy stays in place until then.
class CInternetFile {
public:
    // Unless the file was closed or has failed, abandons it: the data
    // connection is torn down and the name keeps its old copy. Reports
    // nothing.
    ~CInternetFile();
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Takes every byte or throws CInternetException. Small writes are
    // gathered and sent in large pieces, so a write costs little more than a
    // copy; a connection that drops may therefore show only in a later
    // Write or in Close.
    void Write(const void* data, std::size_t size);

    // Sends what is gathered, waits until the server has acknowledged every
    // byte, ends the data connection, waits for the server's final reply
    // and gives the file its name. Throws CInternetException when the file
    // did not reach the server whole: ERROR_INTERNET_EXTENDED_ERROR for a
    // negative final reply (a full disk, for instance), ERROR_FTP_DROPPED
    // for a connection that went, ERROR_INTERNET_TIMEOUT for a server that
    // stalls, ERROR_INTERNET_OPERATION_CANCELLED when the run asked to stop.
    void Close();
    // Ends the store as it stands, without giving the file its name, and
    // removes the temporary copy: the name keeps its old copy. For a file
    // that turned out not to be the one meant. Throws as Close does.
    void Discard();

    // After Close: false when the server refused to give the whole file
    // its name, so that it stays under the temporary one; the connection
    // then stores the later files under their own names.
    bool ReachedItsName() const { return m_reachedName; }

    // The bytes of this file that the server has acknowledged so far.
    std::uint64_t BytesTaken() const { return m_taken; }
    // Called with BytesTaken() whenever it grows while the file waits for
    // the server, so that progress moves while a write or the close waits.
    void SetProgressListener(std::function<void(std::uint64_t)> listener) { m_listener = std::move(listener); }

private:
    friend class CFtpConnection;
    // Starts the store and waits until the server has accepted it. With a
    // temporary name, the file is stored under that name, and Close
    // renames it to `name`; without one, under `name` itself.
    CInternetFile(std::shared_ptr<FtpControlConnection> control, std::string name, std::string temporaryName);

    static std::size_t Read(char* to, std::size_t size, std::size_t count, void* file);
    static int OnCurlProgress(void* file, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void WriteThrough(const char* data, std::size_t size);
    void SendGathered();
    void Drain();
    void Finish();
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
    State m_state = State::open;
    std::optional<CInternetException> m_failure;
    bool m_reachedName = false;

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

    std::uint64_t m_taken = 0;
    Clock::time_point m_lastAdvance;
    std::function<void(std::uint64_t)> m_listener;
};

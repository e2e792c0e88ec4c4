#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "framework/net/InternetException.h"
#include "framework/net/RemoteSite.h"

class SftpSession;

// A file being stored over SFTP (CInternetFile tells what it does): its
// bytes go out in write requests, many on their way at once, and count as
// taken once the server has answered each. Under a temporary name, it
// takes its own name by OpenSSH's posix-rename where the server offers it,
// which replaces the old copy at once, else by removing the old copy and
// renaming, as SFTP's own rename never replaces a file.
class SftpFile final : public RemoteFile {
public:
    // Opens the file on the server: under the temporary name, when there
    // is one, which Close renames to `name`. Throws CInternetException,
    // ERROR_INTERNET_EXTENDED_ERROR when the server refuses the file; the
    // session then holds as it was.
    // With `mode`, the file gets those permissions before it takes its name.
    SftpFile(std::shared_ptr<SftpSession> session, std::string name, std::string temporaryName,
             std::optional<ModeToKeep> mode);
    ~SftpFile() override;
    SftpFile(const SftpFile&) = delete;
    SftpFile& operator=(const SftpFile&) = delete;

    void Write(const void* data, std::size_t size) override;
    void Close() override;
    void Discard() override;

private:
    struct OnTheWay {
        std::uint32_t id;
        std::size_t size;
    };

    void SendGathered();
    void CollectAnswers();
    [[noreturn]] void EndRefused();
    void WaitForAnswers(std::uint64_t mostOnTheWay);
    void Finish();
    void Rename();
    void RemoveTemporaryCopy();
    std::string Target() const { return m_temporaryName.empty() ? m_name : m_temporaryName; }
    // Runs `step`, and keeps the failure it throws for every later call.
    void Guarded(const std::function<void()>& step);
    [[noreturn]] void Refused(const std::string& what, const std::string& message, Refusal refusal);

    enum class State { open, closed, failed };

    std::shared_ptr<SftpSession> m_session;
    std::string m_name;
    std::string m_temporaryName;
    std::optional<ModeToKeep> m_mode;
    std::string m_handle;
    State m_state = State::open;
    std::optional<CInternetException> m_failure;

    std::string m_gathered;
    std::uint64_t m_offset = 0; // of the next byte to send
    std::deque<OnTheWay> m_onTheWay;
    std::uint64_t m_bytesOnTheWay = 0;
    std::optional<std::string> m_writeRefused; // the server's words
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// What stands behind CFtpConnection and CInternetFile, one kind for each
// way of reaching a server: FTP and FTPS on curl (FtpRemote, FtpFile),
// SFTP on libssh (SftpRemote, SftpFile). The contracts are those of the
// public classes.

// A file in a folder's listing on the server.
struct RemoteEntry {
    std::string name;
    std::optional<std::uint32_t> mode;    // permission bits (07777), where the server tells
    std::optional<std::int64_t> modified; // seconds since 1970, where the server tells
};

// The permissions of the copy a file replaces, for the new copy before it
// takes the name. `proven` once the server has set one in this run: its
// refusal then refuses the file. Before, a refusal shows that the server
// sets none, and the file goes with the server's default.
struct ModeToKeep {
    std::uint32_t bits;
    bool proven;
};

class RemoteFile {
public:
    virtual ~RemoteFile() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
    virtual void Close() = 0;
    virtual void Discard() = 0;
    std::uint64_t BytesTaken() const { return m_taken; }
    bool ModeNotSet() const { return m_modeNotSet; }
    void SetProgressListener(std::function<void(std::uint64_t)> listener) { m_listener = std::move(listener); }

protected:
    // The server has taken this much of the file by now; the listener
    // hears of it when it grew.
    void Taken(std::uint64_t bytes)
    {
        const bool grew = bytes > m_taken;
        m_taken = bytes;
        if (grew && m_listener)
            m_listener(m_taken);
    }

    std::uint64_t m_taken = 0;
    bool m_modeNotSet = false;

private:
    std::function<void(std::uint64_t)> m_listener;
};

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;
    // `name` and `temporaryName` have been checked already
    // (FtpPathForName); an empty `temporaryName` stores in place.
    virtual std::unique_ptr<RemoteFile> OpenFile(const std::string& name, const std::string& temporaryName,
                                                 std::optional<ModeToKeep> mode) = 0;
    // The files of the folder ("" for the login directory); none when the
    // server will not list it.
    virtual std::optional<std::vector<RemoteEntry>> List(const std::string& folder) = 0;
    // Removes the file; false when the server refused.
    virtual bool Remove(const std::string& path) = 0;
    virtual bool MakeFolder(const std::string& path) = 0;
    virtual bool IsPassive() const = 0;
    // False once a failure has left the connection unfit for more files.
    virtual bool IsSound() const = 0;
};

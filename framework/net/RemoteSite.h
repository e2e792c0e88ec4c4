#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// What stands behind CFtpConnection and CInternetFile, one kind for each
// way of reaching a server: FTP and FTPS on curl (FtpRemote, FtpFile),
// SFTP on libssh (SftpRemote, SftpFile). The contracts are those of the
// public classes.

class RemoteFile {
public:
    virtual ~RemoteFile() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
    virtual void Close() = 0;
    virtual void Discard() = 0;
    std::uint64_t BytesTaken() const { return m_taken; }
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

private:
    std::function<void(std::uint64_t)> m_listener;
};

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;
    // `name` and `temporaryName` have been checked already
    // (FtpPathForName); an empty `temporaryName` stores in place.
    virtual std::unique_ptr<RemoteFile> OpenFile(const std::string& name, const std::string& temporaryName) = 0;
    virtual bool MakeFolder(const std::string& path) = 0;
    virtual bool IsPassive() const = 0;
    // False once a failure has left the connection unfit for more files.
    virtual bool IsSound() const = 0;
};

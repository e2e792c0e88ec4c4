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
    virtual bool ReachedItsName() const = 0;
    virtual std::uint64_t BytesTaken() const = 0;
    virtual void SetProgressListener(std::function<void(std::uint64_t)> listener) = 0;
};

class RemoteConnection {
public:
    virtual ~RemoteConnection() = default;
    // `name` has been checked already (FtpPathForName).
    virtual std::unique_ptr<RemoteFile> OpenFile(const std::string& name) = 0;
    virtual bool MakeFolder(const std::string& path) = 0;
    virtual bool IsPassive() const = 0;
};

/*
 * Declares the SFTP side of RemoteConnection, which keeps one shared SftpSession and hands it to
 * each file it opens.
 */
#pragma once

#include <memory>
#include <string>

#include "framework/net/RemoteSite.h"

class SftpSession;

// A logged-in SFTP session (CFtpConnection tells what it does).
class SftpRemote final : public RemoteConnection {
public:
    explicit SftpRemote(std::shared_ptr<SftpSession> session);
    ~SftpRemote() override;

    std::unique_ptr<RemoteFile> OpenFile(const std::string& name, const std::string& temporaryName,
                                         std::optional<ModeToKeep> mode) override;
    std::optional<std::vector<RemoteEntry>> List(const std::string& folder) override;
    bool Remove(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    // SFTP carries everything on one channel, with no data connections to make passive.
    bool IsPassive() const override { return false; }
    bool IsSound() const override;

private:
    std::shared_ptr<SftpSession> m_session;
};

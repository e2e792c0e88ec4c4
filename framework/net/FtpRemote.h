#pragma once

#include <memory>
#include <string>

#include "framework/net/RemoteSite.h"

class FtpControlConnection;

// A logged-in FTP or FTPS connection (CFtpConnection tells what it does):
// active data connections until the server shows that they cannot come
// about, then passive ones over a fresh login.
class FtpRemote final : public RemoteConnection {
public:
    explicit FtpRemote(std::shared_ptr<FtpControlConnection> control);
    ~FtpRemote() override;

    std::unique_ptr<RemoteFile> OpenFile(const std::string& name, const std::string& temporaryName,
                                         std::optional<ModeToKeep> mode) override;
    std::optional<std::vector<RemoteEntry>> List(const std::string& folder) override;
    bool Remove(const std::string& path) override;
    bool MakeFolder(const std::string& path) override;
    bool IsPassive() const override;
    bool IsSound() const override;

private:
    // Runs step(false); where it failed because an active data connection
    // cannot come about, runs step(true) over a fresh passive login.
    template <class Step>
    auto PassiveWhereActiveFails(const Step& step);

    std::shared_ptr<FtpControlConnection> m_control;
};

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/net/RemoteSite.h"

class CInternetFile;

// A logged-in connection to a server: one login that serves every file,
// binary type, over FTP, FTPS or SFTP. FTP and FTPS use active data
// connections until the server shows that they cannot come about, then
// passive ones. Made by CInternetSession::GetFtpConnection.
class CFtpConnection {
public:
    ~CFtpConnection();
    CFtpConnection(const CFtpConnection&) = delete;
    CFtpConnection& operator=(const CFtpConnection&) = delete;

    // Creates or replaces the file of exactly this path, byte for byte, in
    // the login directory: a name, or folders and a name with "/" between
    // them, the folders there already. The bytes go to `temporaryName`, a
    // path in the same folder (TemporaryNames), which takes the name when
    // the file is closed whole; with an empty `temporaryName`, straight to
    // the file's own name. With `mode`, the file gets those permissions
    // before it takes the name (ModeToKeep). Returns once the server has
    // accepted the store
    // and the data connection is up, so that the bytes can flow. One file
    // at a time: close the last one first.
    //
    // When the server refuses an active data connection or does not make
    // it within 10 seconds, logs in again with passive data connections,
    // which stay for the connection's life, and stores the file so.
    //
    // Throws CInternetException: ERROR_INTERNET_INVALID_URL, before anything
    // is sent, for a path that FTP cannot carry (a part that is empty, "."
    // or "..", or with a control byte such as CR, LF or NUL);
    // ERROR_INTERNET_EXTENDED_ERROR when the server refuses the store
    // (CInternetException::Refused tells what that means for the run);
    // ERROR_FTP_DROPPED when the connection has gone; ERROR_INTERNET_TIMEOUT
    // when the server stalls; ERROR_INTERNET_OPERATION_CANCELLED when the
    // run asked to stop.
    std::unique_ptr<CInternetFile> OpenFile(const std::string& name, const std::string& temporaryName,
                                            std::optional<ModeToKeep> mode = std::nullopt);

    // The files of the folder of this path ("" for the login directory),
    // with their permissions and times where the server tells: MLSD where
    // the server has it, else LIST, over FTP; the folder read over SFTP.
    // None when the server will not list it. Throws CInternetException as
    // OpenFile does; a data connection that cannot come about switches to
    // passive ones as there.
    std::optional<std::vector<RemoteEntry>> ListFolder(const std::string& folder);

    // Removes the file of this path; false when the server refused. Throws
    // CInternetException as MakeFolder does.
    bool RemoveFile(const std::string& path);

    // Makes the folder of this path (a name, or folders and a name with "/"
    // between them) in the login directory; its parent must be there.
    // False when the server refused, as it does for a folder that is there
    // already. Throws CInternetException: ERROR_INTERNET_INVALID_URL for a
    // path that cannot be carried (see OpenFile), ERROR_FTP_DROPPED when
    // the connection has gone, ERROR_INTERNET_OPERATION_CANCELLED when the
    // run asked to stop.
    bool MakeFolder(const std::string& path);

    // FTP and FTPS: whether data connections are passive, from the start
    // or since the server showed that active ones cannot come about.
    bool IsPassive() const;

    // False once a failure (a broken line, a stall, a transfer torn down)
    // has left the connection unfit for more files; a refusal of the
    // server leaves it sound.
    bool IsSound() const;

    // Logs out and closes the control connection, or, while a file is
    // still open, does so once that file is destroyed.
    void Close();

    // Over what stands behind a login: CInternetSession makes one for each
    // login to a server; a test may make one over a server of its own.
    explicit CFtpConnection(std::unique_ptr<RemoteConnection> remote);

private:

    std::unique_ptr<RemoteConnection> m_remote;
};

#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "framework/net/RemoteSite.h"

// A file being stored on the server, opened by CFtpConnection::OpenFile.
// Its bytes go to the server as they are written, into a temporary file
// beside the one named, which takes the name only once the server has the
// file whole: the old copy stays in place until then.
class CInternetFile {
public:
    // Unless the file was closed or has failed, abandons it: the transfer
    // is torn down and the name keeps its old copy. Reports nothing.
    ~CInternetFile();
    CInternetFile(const CInternetFile&) = delete;
    CInternetFile& operator=(const CInternetFile&) = delete;

    // Takes every byte or throws CInternetException. Small writes are
    // gathered and sent in large pieces, so a write costs little more than a
    // copy; a connection that drops may therefore show only in a later
    // Write or in Close.
    void Write(const void* data, std::size_t size) { m_file->Write(data, size); }

    // Sends what is gathered, waits until the server has acknowledged every
    // byte, ends the transfer, waits for the server's final word, checks
    // that the server holds every byte and gives the file its name. Throws
    // CInternetException when the file did not reach its name whole:
    // ERROR_INTERNET_EXTENDED_ERROR for a refusal (a full disk, a copy the
    // server cut short, a refused rename; CInternetException::Refused
    // tells which), ERROR_FTP_DROPPED for a connection that went,
    // ERROR_INTERNET_TIMEOUT for a server that stalls,
    // ERROR_INTERNET_OPERATION_CANCELLED when the run asked to stop. The
    // temporary copy of a refused file goes, where the connection holds.
    void Close() { m_file->Close(); }
    // Ends the store as it stands, without giving the file its name, and
    // removes the temporary copy: the name keeps its old copy. For a file
    // that turned out not to be the one meant. Throws as Close does.
    void Discard() { m_file->Discard(); }

    // After Close: the file was to keep the mode of the copy it replaced,
    // and the server, which has set none this run, would not set it.
    bool ModeNotSet() const { return m_file->ModeNotSet(); }

    // The bytes of this file that the server has acknowledged so far.
    std::uint64_t BytesTaken() const { return m_file->BytesTaken(); }
    // Called with BytesTaken() whenever it grows while the file waits for
    // the server, so that progress moves while a write or the close waits.
    void SetProgressListener(std::function<void(std::uint64_t)> listener)
    {
        m_file->SetProgressListener(std::move(listener));
    }

private:
    friend class CFtpConnection;
    explicit CInternetFile(std::unique_ptr<RemoteFile> file);

    std::unique_ptr<RemoteFile> m_file;
};

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

// What the test server does out of the ordinary; the defaults make a server
// that behaves. The fields after `file` change the store of that one file.
struct FtpServerOptions {
    std::string address = "127.0.0.1"; // "::1" for IPv6
    bool stallConnect = false;         // connections are never accepted
    bool stallGreeting = false;        // connections are accepted but never answered
    bool stallDataConnection = false;  // agrees to active data connections but never connects
    std::uint64_t readLimit = 0;       // takes data at most this many bytes a second; 0 for no limit
    bool refuseRename = false;         // refuses every RNFR
    bool refusePort = false;           // refuses PORT and EPRT: passive mode only
    bool refusePassive = false;        // refuses PASV and EPSV: active mode only
    std::string tlsCertificate{};      // PEM file; with tlsKey, offers explicit TLS (AUTH TLS)
    std::string tlsKey{};              // PEM file of the certificate's private key
    bool tlsRequired = false;          // refuses login before AUTH TLS, and data before PROT P
    int maxConnections = 0;            // refuses more control connections at once, with 421; 0 for no limit

    std::string file{};
    std::string storReply{};                       // answers STOR with this, e.g. "550 No."
    bool stallStor = false;                      // never answers STOR
    std::string chmodReply{};                    // answers SITE CHMOD with this
    bool stallData = false;                      // never reads the data connection
    std::optional<std::uint64_t> dropAfterBytes{}; // then resets data and control connection
    int dropTimes = 0;                 // the file's first stores that drop; 0 for every one
    int deafAfterConnections = 0;      // later control connections are greeted, then never answered
    int loginsAllowed = 0;             // later logins get 421; 0 for no limit
    int refusedLogin = 0;              // this login alone, counted from 1, gets 421
    int storeDelayMs = 0;              // each store begins this long after its STOR
    std::optional<std::uint64_t> cutAfterBytes{};  // then answers 226 and closes the data connection
    std::optional<std::uint64_t> refuseAfterBytes{}; // then answers 552 and resets the data connection
    std::string finalReply{};                      // ends the store with this, not with 226
    std::size_t longFinalReply = 0;                // ends the store with a 226 line this long
    bool stallFinal = false;                     // never sends the final reply
    bool dropAfterFile = false;                  // closes the control connection once the file is in place
    bool stallRename = false;                    // never answers the RNTO that gives the file its name
};

// An FTP server on loopback for one test: tests/support/ftp_server.py on
// pyftpdlib, started on a free port with a fresh login directory by the
// constructor, which returns once it listens, and stopped by the
// destructor. One user, User() with Password().
class FtpServer {
public:
    explicit FtpServer(FtpServerOptions options = {});
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    std::uint16_t Port() const { return m_port; }
    // What a user types into the Host field for this server: "127.0.0.1:port".
    std::string HostField() const;
    const std::string& User() const { return m_user; }
    const std::string& Password() const { return m_password; }
    // The login directory, where stored files land.
    const std::string& Root() const { return m_root; }

    // What the server received, in order. The server writes each before it
    // answers, so everything a client had an answer for is there.
    std::vector<std::string> Commands() const; // command lines, the password hidden
    int Connections() const;
    int Logins() const;
    // The most stores under way at once: a STOR seen, its file not yet
    // stored whole or cut short.
    int MostStoresAtOnce() const;
    // Waits until the server has closed one more control connection than
    // the last call saw close.
    void WaitForDisconnect();

private:
    std::vector<std::string> Events(const std::string& kind) const;

    FtpServerOptions m_options;
    std::string m_user = "webmaster";
    std::string m_password = "pa ss:w@rd/%";
    std::string m_root;
    std::string m_log;
    std::optional<ChildProgram> m_server;
    std::uint16_t m_port = 0;
};

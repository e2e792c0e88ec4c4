/*
 * Runs the Python FTP test server as a child process and reads back what it did. The constructor
 * makes a fresh temporary folder for the login directory, the event log and the error file, then
 * starts the script with arguments built from FtpServerOptions. It blocks until the script prints
 * its listening port. The query methods reread the event log on each call, so they see whatever
 * the server has logged so far. WaitForDisconnect instead takes one "disconnect" line from the
 * script's standard output.
 */
#include "tests/support/FtpServer.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/support/ServerReports.h"
#include "tests/support/TestFiles.h"

namespace {

// Debian's pyftpdlib is installed for the system's python only.
constexpr const char* kPython = "/usr/bin/python3";

// Builds the command line: the fixed arguments first, then one option for each field that differs
// from its default. Booleans become bare flags, and strings and numbers become a flag followed by
// its value. Integer fields at zero are left out, so zero means the script's own default. The
// optional byte counts are passed whenever they are set, so a set value of 0 still reaches the
// script as "0".
std::vector<std::string> ServerArguments(const FtpServerOptions& options, const std::string& root,
                                         const std::string& log, const std::string& user,
                                         const std::string& password)
{
    std::vector<std::string> arguments = {kPython,      TOLVARK_SOURCE_DIR "/tests/support/ftp_server.py",
                                          "--address",  options.address,
                                          "--root",     root,
                                          "--log",      log,
                                          "--user",     user,
                                          "--password", password};
    auto flag = [&](bool on, const char* name) {
        if (on)
            arguments.push_back(name);
    };
    auto value = [&](const std::string& text, const char* name) {
        // An empty string means the option is unset and adds nothing.
        if (!text.empty())
            arguments.insert(arguments.end(), {name, text});
    };
    flag(options.stallConnect, "--stall-connect");
    flag(options.stallGreeting, "--stall-greeting");
    flag(options.stallDataConnection, "--stall-data-connection");
    if (options.maxConnections)
        value(std::to_string(options.maxConnections), "--max-connections");
    if (options.readLimit)
        value(std::to_string(options.readLimit), "--read-limit");
    flag(options.refuseRename, "--refuse-rename");
    flag(options.refusePort, "--refuse-port");
    flag(options.refusePassive, "--refuse-passive");
    value(options.tlsCertificate, "--tls-cert");
    value(options.tlsKey, "--tls-key");
    flag(options.tlsRequired, "--tls-required");
    value(options.file, "--file");
    value(options.storReply, "--stor-reply");
    value(options.chmodReply, "--chmod-reply");
    flag(options.stallStor, "--stall-stor");
    flag(options.stallData, "--stall-data");
    if (options.dropAfterBytes)
        value(std::to_string(*options.dropAfterBytes), "--drop-after-bytes");
    if (options.dropTimes)
        value(std::to_string(options.dropTimes), "--drop-times");
    if (options.deafAfterConnections)
        value(std::to_string(options.deafAfterConnections), "--deaf-after-connections");
    if (options.loginsAllowed)
        value(std::to_string(options.loginsAllowed), "--logins-allowed");
    if (options.refusedLogin)
        value(std::to_string(options.refusedLogin), "--refuse-login");
    if (options.storeDelayMs)
        value(std::to_string(options.storeDelayMs), "--store-delay-ms");
    if (options.cutAfterBytes)
        value(std::to_string(*options.cutAfterBytes), "--cut-after-bytes");
    if (options.refuseAfterBytes)
        value(std::to_string(*options.refuseAfterBytes), "--refuse-after-bytes");
    value(options.finalReply, "--final-reply");
    if (options.longFinalReply)
        value(std::to_string(options.longFinalReply), "--long-final-reply");
    flag(options.stallFinal, "--stall-final");
    flag(options.dropAfterFile, "--drop-after-file");
    flag(options.stallRename, "--stall-rename");
    return arguments;
}

} // namespace

FtpServer::FtpServer(FtpServerOptions options) : m_options(std::move(options))
{
    const std::string folder = MakeTempFolder();
    m_root = folder + "/root";
    m_log = folder + "/events.log";
    std::filesystem::create_directories(m_root);
    const std::string errors = folder + "/server.err";
    // m_user and m_password already hold their defaults here, because every member is initialized
    // before the constructor body runs.
    m_server.emplace(ServerArguments(m_options, m_root, m_log, m_user, m_password),
                     ChildProgramOptions{.errors = errors});
    // Blocks until the script reports its port. If the script ends first, ReadPort throws and
    // names the error file.
    m_port = ReadPort(*m_server, "FTP server", errors);
}

FtpServer::~FtpServer() = default;

void FtpServer::WaitForDisconnect()
{
    ReadDisconnect(*m_server, "FTP server");
}

std::string FtpServer::HostField() const
{
    const bool ipv6 = m_options.address.find(':') != std::string::npos;
    return (ipv6 ? "[" + m_options.address + "]" : m_options.address) + ":" + std::to_string(m_port);
}

std::vector<std::string> FtpServer::Events(const std::string& kind) const
{
    return ReadEvents(m_log, kind);
}

std::vector<std::string> FtpServer::Commands() const
{
    return Events("command");
}

int FtpServer::Connections() const
{
    return static_cast<int>(Events("connect").size());
}

int FtpServer::Logins() const
{
    return static_cast<int>(Events("login").size());
}

// Replays the log in order, counting a store as started at its STOR command line and finished at
// its "stored" line; the peak of the running count is the result. For STOR a, STOR b, stored a,
// STOR c the count goes 1, 2, 1, 2, giving 2. A missing log gives 0.
int FtpServer::MostStoresAtOnce() const
{
    std::ifstream log(m_log, std::ios::binary);
    int underWay = 0;
    int most = 0;
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("command\tSTOR ", 0) == 0)
            most = std::max(most, ++underWay);
        else if (line.rfind("stored\t", 0) == 0)
            --underWay;
    }
    return most;
}

/*
 * Reads the two report channels of the Python test servers: lines on their standard output and
 * tab-separated lines in their event log.
 */
#include "tests/support/ServerReports.h"

#include <fstream>
#include <stdexcept>

std::uint16_t ReadPort(ChildProgram& server, const std::string& name, const std::string& errors)
{
    const std::string line = server.ReadLine();
    if (line.empty())
        throw std::runtime_error("the " + name + " did not start; see " + errors);
    return static_cast<std::uint16_t>(std::stoi(line));
}

void ReadDisconnect(ChildProgram& server, const std::string& name)
{
    if (server.ReadLine() != "disconnect")
        throw std::runtime_error("the " + name + " ended");
}

std::vector<std::string> ReadEvents(const std::string& logFile, const std::string& kind)
{
    std::vector<std::string> events;
    std::ifstream log(logFile, std::ios::binary);
    std::string line;
    while (std::getline(log, line)) {
        const auto tab = line.find('\t');
        // The tab must sit exactly at the length of kind, so kind "connect" matches "connect\t..."
        // but not "connected\t...". A line without a tab never matches.
        if (tab == kind.size() && line.compare(0, tab, kind) == 0)
            events.push_back(line.substr(tab + 1));
    }
    return events;
}

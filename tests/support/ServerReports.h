#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ChildProgram.h"

// What tests/support's Python servers report. On standard output: their
// port once they listen, then a line "disconnect" for each connection they
// have closed. In their event log: a line "kind<TAB>text" an event, written
// before they answer what it records.

// Waits for the port a server prints once it listens. Throws
// std::runtime_error "the <name> did not start; see <errors>" if the server
// ends first.
std::uint16_t ReadPort(ChildProgram& server, const std::string& name, const std::string& errors);

// Waits for the server to close one more connection. Throws
// std::runtime_error "the <name> ended" if it ends first.
void ReadDisconnect(ChildProgram& server, const std::string& name);

// The texts of one kind of event in a server's log, in the order it wrote
// them; none if there is no log yet.
std::vector<std::string> ReadEvents(const std::string& logFile, const std::string& kind);

#pragma once

#include <cstdint>
#include <string>

class ChildProgram;

// A port on 127.0.0.1 that is free now, for a server that takes its port
// from a configuration file. Another program could take it before the
// server binds it; the server then does not start, and WaitForGreeting
// says so.
std::uint16_t FreeLoopbackPort();

// Waits up to 10 seconds until the server greets on 127.0.0.1:port with a
// line starting `greeting` ("220", "SSH-"), or, for an empty one, takes a
// connection there. Throws std::runtime_error,
// naming `what` and the file of its errors, when it ends or stays silent.
void WaitForGreeting(ChildProgram& server, std::uint16_t port, const std::string& greeting, const std::string& what,
                     const std::string& errors);

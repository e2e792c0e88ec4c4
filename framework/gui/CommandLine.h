#pragma once

#include <optional>

// Answers the command line before any window exists: --help and --version
// are printed, and anything else given is refused with a message on
// stderr. Needs the application object of Qt, with the program's name and
// version set. Empty when the program should go on to its window;
// otherwise the program's exit status.
std::optional<int> AnswerCommandLine();

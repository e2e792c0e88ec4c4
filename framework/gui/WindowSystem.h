#pragma once

#include <memory>

class QApplication;

// Qt ends a program that cannot reach a window system with advice to
// reinstall it, and a core dump. These say instead, in one line on stderr
// under the program's name, what is missing, and end the program with
// status 1.

// False, after saying so, when the environment names no display at all.
bool DisplayIsNamed();
// The application of Qt with its windows; does not return when no window
// system could be opened.
std::unique_ptr<QApplication> OpenWindowSystem(int& argc, char** argv);

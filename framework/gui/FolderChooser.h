#pragma once

#include <optional>
#include <string>

class QWidget;

// A modal chooser of folders owned by owner, titled caption, that opens at
// start (or where the desktop chooses when start is no folder); the
// folder chosen, or none when the user cancels.
std::optional<std::string> ChooseFolder(QWidget* owner, const std::string& caption, const std::string& start);

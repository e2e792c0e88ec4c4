#pragma once

#include <optional>
#include <string>

class QWidget;

// A modal dialog owned by owner (or by the main window when null) that
// asks for a secret with the text above a field that shows no letters;
// the text typed, or none when the user cancels. The dialog's title is
// `caption`.
std::optional<std::string> AskForPassword(QWidget* owner, const std::string& text, const std::string& caption);

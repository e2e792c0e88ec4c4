#pragma once

#include <optional>
#include <string>

// What a page folder may be. A new user is offered their home folder,
// never the whole disk; and neither the whole disk nor the home folder
// itself is taken with its subfolders: one Send would offer every file of
// the system, or every private file of the user.

// The user's home folder.
std::string DefaultPageFolder();

// With subfolders sent, why this folder is too wide a choice, as a
// sentence for the user; none when it is not.
std::optional<std::string> TooWideWithSubfolders(const std::string& folder);

#pragma once

#include <string>

// The user's home folder, where ~ leads: $HOME, else the password
// database's; "/" when neither tells.
std::string HomeFolder();

#pragma once

#include <string_view>

// git's wildmatch() with WM_PATHNAME as git writes it, recursion and all:
// the answer a glob must give, for comparing a faster matcher with. Its
// time can be exponential in the pattern. atPatternStart: whether the
// glob's first byte starts the pattern, as for CPathGlob; when not, the
// byte before it is taken for one that is not "/".
bool GitWildmatch(std::string_view glob, bool atPatternStart, std::string_view text);

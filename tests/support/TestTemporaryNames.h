#pragma once

#include <regex>
#include <string>

#include "framework/net/TemporaryName.h"

// The temporary names of a run of the tests' own, where a test opens files
// itself.
inline std::string Temporary(const std::string& path)
{
    static const TemporaryNames names(0x7e570001);
    return names.For(path);
}

// `text` with the run's mark of every temporary name in it as "*", for
// comparing what runs of their own marks sent: ".index.htm.tolvark-*".
inline std::string WithoutRunMark(std::string text)
{
    static const std::regex mark(R"(\.tolvark-[0-9a-f]{8})");
    return std::regex_replace(text, mark, ".tolvark-*");
}

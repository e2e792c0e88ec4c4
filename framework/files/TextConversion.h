#pragma once

#include <string>
#include <string_view>

// The text with the letters A to Z made small, and every other byte as it
// is: for names that protocols compare without regard to case.
std::string AsciiLowercase(std::string text);

// UTF-16 little-endian bytes to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

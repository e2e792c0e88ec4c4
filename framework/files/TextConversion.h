#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The text with the letters A to Z made small, and every other byte as it
// is: for names that protocols compare without regard to case.
std::string AsciiLowercase(std::string text);

enum class HexCase { lower, upper };
// The bytes as hexadecimal digits, two a byte, most significant first, with
// the separator between bytes: "0a1b", or "0A:1B" for a certificate's
// digest.
std::string HexText(std::string_view bytes, HexCase letters = HexCase::lower, std::string_view separator = {});

// A name or other text as it may be shown on a line of its own, the same
// in the window, tolvark-sync's output and the run log: a control
// character (a name may hold any byte but "/" and NUL) is "\x" and two
// uppercase hex digits ("line\x0Abreak.htm"), and a backslash is doubled,
// so that no name can pass for an escaped one.
std::string PrintableName(std::string_view name);

// FNV-1a over the bytes: a cheap hash, the same on every machine and every
// build, for telling texts apart and spotting a changed byte.
std::uint32_t Fnv1a32(std::string_view bytes);

// UTF-16 little-endian bytes to UTF-8; an unpaired surrogate becomes U+FFFD.
std::string Utf16LeToUtf8(std::string_view bytes);

/*
 * Text helpers with no shared state: UTF-16LE decoding into UTF-8 through AppendUtf8, ASCII
 * lowercasing, hex formatting, escaping of names for display (built on HexText) and the 32-bit
 * FNV-1a hash. Each takes whole bytes and returns a fresh string or value.
 */
#include "framework/files/TextConversion.h"

#include <cstdint>

namespace {

// The range of the code point picks 1 to 4 bytes; for example U+00E9 gives 0xC3 (0xC0 | 0xE9 >> 6)
// then 0xA9 (0x80 | 0x29).
void AppendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

std::string Utf16LeToUtf8(std::string_view bytes)
{
    constexpr char32_t replacement = 0xFFFD;
    std::string out;
    out.reserve(bytes.size());
    // A trailing odd byte is dropped by the division: 5 bytes give 2 units.
    const std::size_t units = bytes.size() / 2;
    auto unitAt = [&](std::size_t i) {
        return static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i])
                                     | static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8);
    };
    for (std::size_t i = 0; i < units; ++i) {
        char16_t u = unitAt(i);
        // A high surrogate counts only with a low one right after it; D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            char16_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                AppendUtf8(out, 0x10000 + ((char32_t(u) - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // Lone high or low surrogates, and a high one at the end, reach here and become U+FFFD.
        AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? replacement : char32_t(u));
    }
    return out;
}

std::string AsciiLowercase(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string HexText(std::string_view bytes, HexCase letters, std::string_view separator)
{
    const char* digits = letters == HexCase::upper ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    // Room for every byte and a separator after each, one more separator than is written.
    text.reserve(bytes.size() * (2 + separator.size()));
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i > 0)
            text += separator;
        const auto b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

std::string PrintableName(std::string_view name)
{
    std::string text;
    for (const char c : name) {
        const auto b = static_cast<unsigned char>(c);
        // Backslashes are doubled, so a name that really holds the text "\x0A" shows as "\\x0A"
        // and cannot look like an escaped line break.
        if (c == '\\')
            text += "\\\\";
        else if (b < 0x20 || b == 0x7F)
            text += "\\x" + HexText(std::string_view(&c, 1), HexCase::upper);
        else
            text += c;
    }
    return text;
}

std::uint32_t Fnv1a32(std::string_view bytes)
{
    // The published 32-bit FNV offset basis and prime; an empty text hashes to the basis itself.
    std::uint32_t hash = 2166136261u;
    for (const unsigned char c : bytes) {
        hash ^= c;
        hash *= 16777619u;
    }
    return hash;
}

/*
 * Makes the hidden temporary names under which a run stores files beside their targets, and
 * recognises such names later. The run's 32-bit mark is turned into an 8-hex-digit suffix once, at
 * construction. For puts the file name, or a cut name plus a hash, between a leading dot and that
 * suffix, staying within kLongestServerName. IsTemporaryName checks the form of any run's name,
 * and IsOwn also matches this run's suffix.
 */
#include "framework/net/TemporaryName.h"

#include <random>

#include "framework/files/TextConversion.h"

namespace {

constexpr std::string_view kMarkStart = ".tolvark-";
constexpr std::size_t kMarkDigits = 8;

// Eight digits, as many as kMarkDigits.
std::string Hex(std::uint32_t value)
{
    // The high byte comes first, so the hex text reads as the number.
    const char bytes[] = {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
                          static_cast<char>(value >> 8), static_cast<char>(value)};
    return HexText(std::string_view(bytes, sizeof bytes));
}

// At most `bytes` of `name`, never ending inside a UTF-8 sequence.
std::string_view CutAt(std::string_view name, std::size_t bytes)
{
    if (name.size() <= bytes)
        return name;
    // UTF-8 continuation bytes are 10xxxxxx. This steps the cut back until it falls before a lead
    // byte: for "é" (C3 A9) with bytes=1 it lands on 0.
    while (bytes > 0 && (static_cast<unsigned char>(name[bytes]) & 0xC0) == 0x80)
        --bytes;
    return name.substr(0, bytes);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
}

} // namespace

// The suffix is 9 + 8 = 17 bytes.
TemporaryNames::TemporaryNames(std::uint32_t run) : m_suffix(std::string(kMarkStart) + Hex(run)) {}

TemporaryNames TemporaryNames::ForNewRun()
{
    std::random_device random;
    return TemporaryNames(static_cast<std::uint32_t>(random()));
}

std::string TemporaryNames::For(const std::string& path) const
{
    const std::string::size_type slash = path.rfind('/');
    const std::string::size_type start = slash == std::string::npos ? 0 : slash + 1;
    const std::string_view name = std::string_view(path).substr(start);
    std::string temporary = path.substr(0, start) + ".";
    // The 1 is the leading dot. A 238-byte name gives 1+238+17 = 256 > 255, so it is cut to
    // 255-1-9-17 = 228 bytes; with the 9-byte "~hash" that makes 255 exactly.
    if (1 + name.size() + m_suffix.size() <= kLongestServerName) {
        temporary += name;
    } else {
        const std::string hash = "~" + Hex(Fnv1a32(name));
        temporary += CutAt(name, kLongestServerName - 1 - hash.size() - m_suffix.size());
        temporary += hash;
    }
    return temporary + m_suffix;
}

bool TemporaryNames::IsOwn(std::string_view name) const
{
    // IsTemporaryName has already checked the length, so the substr is in range; the mark it
    // checks is as long as m_suffix.
    return IsTemporaryName(name) && name.substr(name.size() - m_suffix.size()) == m_suffix;
}

bool IsTemporaryName(std::string_view name)
{
    const std::size_t markLength = kMarkStart.size() + kMarkDigits;
    // The shortest form is 19 bytes: the dot, one name byte and the 17-byte mark.
    if (name.size() < 1 + 1 + markLength || name.front() != '.')
        return false;
    const std::string_view mark = name.substr(name.size() - markLength);
    if (mark.substr(0, kMarkStart.size()) != kMarkStart)
        return false;
    for (const char c : mark.substr(kMarkStart.size()))
        if (!IsHexDigit(c))
            return false;
    return true;
}

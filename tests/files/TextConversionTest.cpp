/*
 * Table-driven checks of two text helpers. HexText writes each byte as two hex digits in the
 * chosen case, with the separator only between bytes. PrintableName writes control bytes and 0x7F
 * as \xHH, doubles backslashes, and leaves bytes from 0x80 up unchanged.
 */
#include <gtest/gtest.h>
#include <string>

#include "framework/files/TextConversion.h"

namespace {

using namespace std::literals;

TEST(TextConversionTest, HexTextWritesTwoDigitsAByte)
{
    const struct {
        // A std::string keeps the zero bytes of cases built with the s suffix, where a const char*
        // would end at the first one.
        std::string bytes;
        HexCase letters;
        const char* separator;
        const char* text;
    } cases[] = {
        {"", HexCase::lower, "", ""},
        {"\x00\x0a\x7f\xff"s, HexCase::lower, "", "000a7fff"},
        {"\x00\x0a\x7f\xff"s, HexCase::upper, "", "000A7FFF"},
        {"\xab\xcd\xef", HexCase::upper, ":", "AB:CD:EF"},
        {"\xab", HexCase::upper, ":", "AB"},
    };
    // Streaming the expected text names the failing case in the report.
    for (const auto& c : cases)
        EXPECT_EQ(HexText(c.bytes, c.letters, c.separator), c.text) << c.text;
}

// As the window, tolvark-sync and the run log show a name.
TEST(TextConversionTest, PrintableNameEscapesControlBytesAndBackslashes)
{
    const struct {
        // "\0"s keeps its zero byte, giving a name of length one.
        std::string name;
        const char* shown;
    } cases[] = {
        {"index.htm", "index.htm"},
        {"line\nbreak.htm", "line\\x0Abreak.htm"},
        {"\x1b[2Jclear.htm", "\\x1B[2Jclear.htm"},
        {"tab\there\r", "tab\\x09here\\x0D"},
        {"\0"s, "\\x00"},
        {"\x1f \x7f", "\\x1F \\x7F"},
        {"a\\x0Ab", "a\\\\x0Ab"},
        {"\\", "\\\\"},
        {"\xC3\xA4 \xE2\x82\xAC ~", "\xC3\xA4 \xE2\x82\xAC ~"},
        {"\x80\xff", "\x80\xff"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PrintableName(c.name), c.shown) << c.shown;
}

} // namespace

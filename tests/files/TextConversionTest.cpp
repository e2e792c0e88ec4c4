#include <gtest/gtest.h>
#include <string>

#include "framework/files/TextConversion.h"

namespace {

using namespace std::literals;

TEST(TextConversionTest, HexTextWritesTwoDigitsAByte)
{
    const struct {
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
    for (const auto& c : cases)
        EXPECT_EQ(HexText(c.bytes, c.letters, c.separator), c.text) << c.text;
}

} // namespace

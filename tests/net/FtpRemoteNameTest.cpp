#include <cstdio>
#include <gtest/gtest.h>
#include <string>

#include "framework/net/FtpRemoteName.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

// Letters, digits and "-._~" stand as they are in the URL path; every
// other byte of a name is "%" and two uppercase hex digits, so that no
// server or curl reads it as URL syntax.
TEST(FtpRemoteNameTest, EscapesEveryByteButLettersDigitsAndFourMarks)
{
    for (unsigned b = 0x20; b <= 0xFF; ++b) {
        if (b == '/' || b == '.')
            continue; // a separator; a name of its own
        const std::string name(1, static_cast<char>(b));
        const bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
                           b == '-' || b == '_' || b == '~';
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", b);
        EXPECT_EQ(FtpPathForName(name), "/" + (plain ? name : std::string(escaped))) << b;
    }
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"index.htm", "/index.htm"},
        {"img/logo.gif", "/img/logo.gif"},
        {"a/b/.c", "/a/b/.c"},
        {"...", "/..."},
        {"my page;type=a.htm", "/my%20page%3Btype%3Da.htm"},
        {"100%.htm", "/100%25.htm"},
        {"q?x#y", "/q%3Fx%23y"},
        {"\xC3\xA4/\xE2\x82\xAC.htm", "/%C3%A4/%E2%82%AC.htm"},
        {"~user-page_1.htm", "/~user-page_1.htm"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FtpPathForName(c.name), c.path) << c.name;
}

TEST(FtpRemoteNameTest, RefusesWhatACommandCannotCarryOrThatLeavesTheFolder)
{
    for (const char* name : {"", ".", "..", "a/../b", "./a", "a//b", "/a", "a/", "a\nb", "a\rb", "\x01", "a/\x7F\x1F"}) {
        try {
            FtpPathForName(name);
            ADD_FAILURE() << "taken: " << name;
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_INTERNET_INVALID_URL) << name;
        }
    }
}

} // namespace

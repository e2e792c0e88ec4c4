#include <gtest/gtest.h>

#include <string>

#include "framework/net/TemporaryName.h"

namespace {

const TemporaryNames kRun(0x00c0ffee);

TEST(TemporaryNameTest, SitsBesideTheFileMarkedWithTheRun)
{
    EXPECT_EQ(kRun.For("index.htm"), ".index.htm.tolvark-00c0ffee");
    EXPECT_EQ(kRun.For("img/big pics/logo.gif"), "img/big pics/.logo.gif.tolvark-00c0ffee");
    EXPECT_TRUE(kRun.IsOwn(".index.htm.tolvark-00c0ffee"));
    EXPECT_FALSE(kRun.IsOwn(".index.htm.tolvark-00c0ffef"));
    EXPECT_NE(TemporaryNames::ForNewRun().For("a"), TemporaryNames::ForNewRun().For("a"));
}

// A name near the limit would pass it with the mark: it is cut, whole
// characters only, and stays apart from every other name cut alike.
TEST(TemporaryNameTest, ANameNearTheLimitIsCutToItAndStaysUnique)
{
    const std::string suffix = ".tolvark-00c0ffee";
    for (const std::size_t length : {237u, 238u, 247u, 255u}) {
        SCOPED_TRACE(length);
        const std::string name(length, 'a');
        const std::string temporary = kRun.For("folder/" + name);
        const std::string base = temporary.substr(7);
        EXPECT_LE(base.size(), kLongestServerName);
        EXPECT_TRUE(kRun.IsOwn(base)) << base;
        EXPECT_EQ(base.substr(0, 2), ".a");
        if (1 + length + suffix.size() <= kLongestServerName)
            EXPECT_EQ(base, "." + name + suffix);
        else
            EXPECT_NE(kRun.For(name), kRun.For(std::string(length - 1, 'a') + "b"));
    }
    // Two-byte characters: the cut never splits one.
    std::string accented;
    for (int i = 0; i < 127; ++i)
        accented += "\xC3\xA9";
    const std::string cut = kRun.For(accented);
    EXPECT_LE(cut.size(), kLongestServerName);
    const std::string kept = cut.substr(1, cut.find('~') - 1);
    EXPECT_EQ(kept.size() % 2, 0u);
    EXPECT_EQ(kept, accented.substr(0, kept.size()));
    EXPECT_EQ(cut, kRun.For(accented)); // the same each time it is made
}

TEST(TemporaryNameTest, KnowsTheFormOfAnyRunAndNothingElse)
{
    struct Case {
        const char* name;
        bool temporary;
    };
    const Case cases[] = {
        {".a.htm.tolvark-0123abcd", true},
        {".x~1a2b3c4d.tolvark-ffffffff", true},
        {".a.htm.tolvark", false},           // an earlier form, which a user's own file may have
        {"a.htm.tolvark-0123abcd", false},   // not hidden
        {".a.htm.tolvark-0123ABCD", false},  // not the run's digits
        {".a.htm.tolvark-0123abc", false},
        {".a.htm.tolvark-0123abcde", false},
        {".\xC3\xA9.tolvark-0123abcd", true},
        {".tolvark-0123abcd", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsTemporaryName(c.name), c.temporary) << c.name;
}

} // namespace

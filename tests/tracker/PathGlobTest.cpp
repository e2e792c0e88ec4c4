#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <vector>

#include "tests/tracker/GitWildmatch.h"
#include "tracker/IgnoreRules.h"
#include "tracker/PathGlob.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Globs made of the pieces git's matcher treats apart, over a small
// alphabet so that they often match.
std::string RandomGlob(std::mt19937& random, std::size_t pieces)
{
    static const char* const kPieces[] = {"a", "b", "/", "/", "*", "**", "***", "?", "[ab]", "[!a]",
                                          "[a-b]", "[[:alpha:]]", "\\*", "\\/", "**/", "/**", "."};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kPieces) - 1);
    std::string glob;
    for (std::size_t n = 0; n < pieces; ++n)
        glob += kPieces[pick(random)];
    return glob;
}

std::string RandomText(std::mt19937& random, std::size_t length)
{
    static const char kBytes[] = {'a', 'b', '/', '*', '.'};
    std::uniform_int_distribution<std::size_t> pick(0, std::size(kBytes) - 1);
    std::string text;
    for (std::size_t n = 0; n < length; ++n)
        text += kBytes[pick(random)];
    return text;
}

// The machine must say what git's recursive matcher says, for every glob
// and path: quirks ("**" after a "\/", "foo**/bar" after a literal start,
// a "*" before a "/") included.
TEST(PathGlobTest, AgreesWithGitsOwnMatcher)
{
    std::mt19937 random(20261213);
    std::uniform_int_distribution<std::size_t> pieces(1, 7);
    std::uniform_int_distribution<std::size_t> length(0, 10);
    int compared = 0;
    for (int n = 0; n < 200000; ++n) {
        const std::string glob = RandomGlob(random, pieces(random));
        if (!GlobProblem(glob).empty())
            continue;
        const std::string text = RandomText(random, length(random));
        const bool atStart = n % 2 == 0;
        ASSERT_EQ(CPathGlob(glob, atStart).Matches(text), GitWildmatch(glob, atStart, text))
            << "glob \"" << glob << "\" " << (atStart ? "at the pattern's start" : "after a literal start")
            << ", path \"" << text << "\"";
        ++compared;
    }
    EXPECT_GT(compared, 100000);
}

// Patterns of more steps than a word of the machine holds, and more than
// it keeps on the stack, with their stars and "**/" where a step crosses
// from one word to the next.
TEST(PathGlobTest, LongPatternsAgreeWithGitsOwnMatcher)
{
    std::mt19937 random(7);
    for (const std::size_t steps : {60, 64, 130, 600}) {
        for (const std::size_t at : {std::size_t{1}, steps / 2, std::size_t{61}, std::size_t{62}, std::size_t{63},
                                     std::size_t{64}, std::size_t{126}, std::size_t{127}}) {
            if (at >= steps)
                continue;
            for (const char* wild : {"*", "/**/"}) {
                for (int n = 0; n < 8; ++n) {
                    std::string glob;
                    std::string text;
                    for (std::size_t i = 0; i < steps; ++i) {
                        const char c = "ab"[random() % 2];
                        text += c;
                        glob += random() % 4 == 0 ? '?' : c;
                    }
                    glob.insert(at, wild);
                    // The star takes nothing, a byte, a folder or two; or the
                    // path differs after it.
                    text.insert(at, std::vector<const char*>{"", "b", "/x/", "/x/y/", "/"}[n % 5]);
                    if (n >= 5)
                        text[at + (text.size() - at) / 2] ^= 3;
                    ASSERT_EQ(CPathGlob(glob, true).Matches(text), GitWildmatch(glob, true, text))
                        << "glob \"" << glob << "\", path \"" << text << "\"";
                }
            }
        }
    }
}

// Patterns on which git's recursive matcher takes exponential time: a
// scan with them stays as quick as with any other.
TEST(PathGlobTest, PatternsThatTakeGitExponentialTimeTakeLinearTime)
{
    std::vector<std::string> names;
    for (int n = 0; n < 2000; ++n)
        names.push_back(std::string(200, 'a') + std::to_string(n % 10));
    std::string deep;
    std::vector<std::string> deepPaths;
    for (int depth = 0; depth < 60; ++depth) {
        deep += (depth ? "/" : "") + std::string("d") + std::to_string(depth);
        deepPaths.push_back(deep + "/page.htm");
    }
    std::string stars8;
    std::string stars10;
    for (int n = 0; n < 8; ++n)
        stars8 += "**/";
    for (int n = 0; n < 10; ++n)
        stars10 += "*/**/";

    struct Case {
        std::string rules;
        const std::vector<std::string>& paths;
    };
    // A bracket at the end: no literal ending turns the path away early.
    for (const Case& c : {Case{"*a*a*a*a*a*ab", names}, Case{"*a*a*a*a*a*a[b]", names},
                          Case{"*a*a*a*a*a*a*a*a*a*a*a*a*a[b]", names}, Case{"/" + stars8 + "[x]", deepPaths},
                          Case{"/" + stars10 + "[x]", deepPaths}, Case{"**/*/**/*/**/*/**/*/**/[x]", deepPaths}}) {
        SCOPED_TRACE(c.rules);
        const CIgnoreRules rules(c.rules);
        ASSERT_TRUE(rules.Problems().empty());
        const Clock::time_point start = Clock::now();
        for (const std::string& path : c.paths)
            EXPECT_FALSE(rules.IsIgnored(path, false)) << path;
        // Well under a millisecond in a plain build; the margin is for
        // sanitizers and a busy machine.
        EXPECT_LT(Clock::now() - start, 1s);
    }
}

} // namespace

/*
 * Reproduces git's wildmatch with WM_PATHNAME over byte ranges, as a slow reference that a faster
 * glob matcher is compared against. GitWildmatch puts a non-slash byte in front of the glob and
 * hands the pattern and text ranges to Wild. Wild walks both together and recurses at each star
 * over every place the star could end. Its result separates a plain mismatch from wildAbortAll,
 * which makes every enclosing star give up, and from wildAbortToStarStar, which lets only an
 * enclosing "**" try further. Bracket sets are decoded inline, and named classes are checked
 * through IsClass and InClass, which share the order of kClasses.
 */
#include "tests/tracker/GitWildmatch.h"

#include <cctype>
#include <cstring>
#include <string>

namespace {

// These are the bytes that make a pattern position more than a literal. The star loop may skip
// ahead to the next occurrence of a byte only when that byte is literal.
bool IsWildcardOrEscape(unsigned char c)
{
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// The order matters: InClass pairs each name with the test at the same index of its in[] array.
const char* const kClasses[] = {"alnum", "alpha", "blank", "cntrl", "digit", "graph",
                                "lower", "print", "punct", "space", "upper", "xdigit"};

bool IsClass(std::string_view name)
{
    for (const char* cls : kClasses)
        if (name == cls)
            return true;
    return false;
}

// git's own ctype: ASCII only, and a space is one of " \t\n\r".
bool InClass(std::string_view name, unsigned char c)
{
    // Bytes from 0x80 up belong to no class, so no byte of a UTF-8 letter matches [[:alpha:]].
    if (c >= 0x80)
        return false;
    if (name == "space")
        return c == ' ' || c == '\t' || c == '\n' || c == '\r';
    const int i = c;
    const bool in[] = {std::isalnum(i) != 0, std::isalpha(i) != 0, std::isblank(i) != 0, std::iscntrl(i) != 0,
                       std::isdigit(i) != 0, std::isgraph(i) != 0, std::islower(i) != 0, std::isprint(i) != 0,
                       std::ispunct(i) != 0, std::isspace(i) != 0, std::isupper(i) != 0, std::isxdigit(i) != 0};
    for (std::size_t n = 0; n < std::size(kClasses); ++n)
        if (name == kClasses[n])
            return in[n];
    return false;
}

// wildAbortAll means that no later end for any enclosing star can help, because the text ran out
// or the pattern is malformed. wildAbortToStarStar means a single star met a slash, so only an
// outer "**" may move on past it.
enum EWild { wildMatch, wildNoMatch, wildAbortAll, wildAbortToStarStar };

// dowild() with WM_PATHNAME over byte ranges. start is where this pattern
// began, for telling whether "**" follows a slash.
EWild Wild(const char* p, const char* pe, const char* start, const char* t, const char* te)
{
    // Each turn uses up one pattern byte and one text byte. The branches that use up more move p
    // or t themselves before the loop's own step.
    for (; p < pe; ++p, ++t) {
        unsigned char pc = static_cast<unsigned char>(*p);
        // Only a star can match empty text, so any other pattern byte at the end of the text
        // fails. A longer star match earlier on would leave even less text, so this aborts every
        // star instead of only failing.
        if (t == te && pc != '*')
            return wildAbortAll;
        // tc is 0 past the end of the text, and only the star case gets this far in that state.
        const unsigned char tc = t < te ? static_cast<unsigned char>(*t) : 0;
        switch (pc) {
        case '\\':
            // A backslash that ends the pattern can match nothing.
            if (++p == pe)
                return wildAbortAll;
            pc = static_cast<unsigned char>(*p);
            [[fallthrough]];
        default:
            if (tc != pc)
                return wildNoMatch;
            continue;
        case '?':
            if (tc == '/')
                return wildNoMatch;
            continue;
        case '*': {
            bool matchSlash = false;
            if (++p < pe && *p == '*') {
                // before is the byte just ahead of the first star. It lets the "**" count as one
                // only when that byte is the pattern's start or a slash.
                const char* before = p - 2;
                while (++p < pe && *p == '*') {
                }
                if ((before < start || *before == '/')
                    && (p == pe || *p == '/' || (*p == '\\' && p + 1 < pe && p[1] == '/'))) {
                    // "**/" may stand for no folder at all.
                    if (p < pe && *p == '/' && Wild(p + 1, pe, p + 1, t, te) == wildMatch)
                        return wildMatch;
                    matchSlash = true;
                }
            }
            // A star that ends the pattern takes the rest of the text, but a single star may only
            // do so when no slash remains.
            if (p == pe) {
                if (!matchSlash && std::memchr(t, '/', static_cast<std::size_t>(te - t)))
                    return wildNoMatch;
                return wildMatch;
            }
            if (!matchSlash && *p == '/') {
                // One "*" before a "/" takes the rest of this folder name.
                const void* slash = std::memchr(t, '/', static_cast<std::size_t>(te - t));
                if (!slash)
                    return wildNoMatch;
                t = static_cast<const char*>(slash);
                break; // the loop steps over the slash in both
            }
            // Tries each text position as the place where the star stops, shortest first.
            for (;;) {
                if (t == te)
                    break;
                if (!IsWildcardOrEscape(static_cast<unsigned char>(*p))) {
                    // What precedes the next literal byte belongs to the star.
                    const char literal = *p;
                    while (t < te && (matchSlash || *t != '/') && *t != literal)
                        ++t;
                    if (t == te || *t != literal)
                        return wildNoMatch;
                }
                // start is reset to p, so that a "**" later in the pattern looks back only as far
                // as this recursion's own bytes.
                const EWild matched = Wild(p, pe, p, t, te);
                if (matched != wildNoMatch) {
                    // A "**" keeps trying longer matches after an inner single star has met a
                    // slash, because it may cross that slash. Any other answer is final.
                    if (!matchSlash || matched != wildAbortToStarStar)
                        return matched;
                } else if (!matchSlash && *t == '/') {
                    return wildAbortToStarStar;
                }
                ++t;
            }
            // The text ran out before a match, so a longer match for an outer star cannot help
            // either.
            return wildAbortAll;
        }
        case '[': {
            if (++p == pe)
                return wildAbortAll;
            pc = static_cast<unsigned char>(*p);
            // "^" negates the set just as "!" does.
            if (pc == '^')
                pc = '!';
            const bool negated = pc == '!';
            if (negated) {
                if (++p == pe)
                    return wildAbortAll;
                pc = static_cast<unsigned char>(*p);
            }
            unsigned char previous = 0;
            bool matched = false;
            for (;;) {
                if (pc == '\\') {
                    if (++p == pe)
                        return wildAbortAll;
                    pc = static_cast<unsigned char>(*p);
                    if (tc == pc)
                        matched = true;
                } else if (pc == '-' && previous && p + 1 < pe && p[1] != ']') {
                    pc = static_cast<unsigned char>(*++p);
                    if (pc == '\\') {
                        if (++p == pe)
                            return wildAbortAll;
                        pc = static_cast<unsigned char>(*p);
                    }
                    // Example: with "[a-c]" and "b", previous is 'a' and pc is 'c', and since 'a'
                    // <= 'b' <= 'c' the set matches.
                    if (tc <= pc && tc >= previous)
                        matched = true;
                    pc = 0; // a range cannot start another
                } else if (pc == '[' && p + 1 < pe && p[1] == ':') {
                    const char* name = p + 2;
                    const char* close = name;
                    while (close < pe && *close != ']')
                        ++close;
                    if (close == pe)
                        return wildAbortAll;
                    // For "[[:alpha]x" the first "]" follows "alpha" with no ":" before it, so "["
                    // joins the set as a literal and scanning goes on from the ":".
                    if (close - name < 1 || close[-1] != ':') {
                        // No ":]": the "[" is a byte of the set.
                        if (tc == '[')
                            matched = true;
                    } else {
                        const std::string_view cls(name, static_cast<std::size_t>(close - name - 1));
                        if (!IsClass(cls))
                            return wildAbortAll;
                        if (InClass(cls, tc))
                            matched = true;
                        // p lands on the "]" that closes the name, so the step below reads past
                        // it. pc is set to 0 so that the class cannot start a range.
                        p = close;
                        pc = 0;
                    }
                } else if (tc == pc) {
                    matched = true;
                }
                previous = pc;
                // Running out of pattern before the closing "]" leaves the set unclosed.
                if (++p == pe)
                    return wildAbortAll;
                pc = static_cast<unsigned char>(*p);
                // The check comes only after a member has been read, so the "]" in "[]]" is a
                // member rather than the end of the set.
                if (pc == ']')
                    break;
            }
            // Even a negated set never matches "/".
            if (matched == negated || tc == '/')
                return wildNoMatch;
            continue;
        }
        }
    }
    // With the pattern used up, the answer is a match only if the text is used up too.
    return t == te ? wildMatch : wildNoMatch;
}

} // namespace

bool GitWildmatch(std::string_view glob, bool atPatternStart, std::string_view text)
{
    // A byte before the glob that is not "/", for a "**" at its start to
    // look at.
    const std::string padded = "x" + std::string(glob);
    const char* p = padded.data() + 1;
    const char* start = atPatternStart ? p : padded.data();
    return Wild(p, padded.data() + padded.size(), start, text.data(), text.data() + text.size()) == wildMatch;
}

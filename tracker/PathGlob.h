#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Why git could never match a path with this glob (a pattern of an ignore
// file without its "!", trailing "/" or leading "/"), or nothing when it
// can: "no closing ]", "unknown character class [:word:]".
std::string GlobProblem(std::string_view glob);

// A glob as git's wildmatch() reads it with WM_PATHNAME, quirks included:
// "*", "?" and a bracket never match "/"; "**" with a "/" or an end on
// both sides crosses folders, and "**/" may stand for no folder at all;
// any other "**" is a "*".
//
// It is compiled to a machine that reads a path once, byte by byte,
// following every way the pattern could go at once. Its time is the
// path's length times the pattern's length over 64, whatever the pattern:
// git's own recursive matcher takes exponential time on "*a*a*a*a*a*ab"
// against a name full of "a".
//
// Matching changes nothing, so threads may share a glob; it allocates
// nothing unless the pattern is longer than 500 or so bytes.
class CPathGlob {
public:
    // Matches nothing.
    CPathGlob() = default;
    // glob has passed GlobProblem(). atPatternStart: whether its first
    // byte starts the pattern as git sees it, which decides whether a
    // "**" there crosses folders.
    CPathGlob(std::string_view glob, bool atPatternStart);

    bool Matches(std::string_view text) const;

private:
    using Word = std::uint64_t;
    static constexpr std::size_t kWordBits = 64;

    // What one step of the pattern takes. "**/" is three: a fork that may
    // skip the other two, "**" and "/".
    enum class Step { byte, nameStar, anyStar, noFolderOr };
    void Build(const std::vector<Step>& steps, const std::vector<std::array<bool, 256>>& bytes);
    // Adds the states reachable without reading: past a star, and past a
    // "**/" that stands for no folder.
    void Close(Word* states) const;
    // Whether a state of the set takes the byte.
    bool Takes(const Word* states, unsigned char c) const;

    std::size_t m_accept = 0; // the state past the last step
    std::size_t m_words = 0;  // words per set of states
    std::size_t m_fewestBytes = 0;
    std::array<std::uint8_t, 256> m_classOf{}; // bytes that every step treats alike share a class
    std::vector<Word> m_takes;                 // per class: the states whose step takes such a byte
    std::vector<Word> m_staysOnSlash;          // states that read "/" and stay: "**"
    std::vector<Word> m_staysOnOther;          // states that read another byte and stay: "*", "**"
    std::vector<Word> m_skipsOne;              // stars, which may take nothing, and forks
    std::vector<Word> m_skipsThree;            // forks before a "**/", which may stand for no folder
    std::vector<Word> m_start;                 // the states before the first byte
    std::string m_literalEnd;                  // bytes every match ends with
};

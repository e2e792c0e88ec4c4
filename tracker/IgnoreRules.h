#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "tracker/PathGlob.h"

// A line of the ignore file that the rules leave aside, or the file as a
// whole when it is there but could not be read.
struct IgnoreProblem {
    int line = 0;       // from 1; 0 for the file as a whole
    std::string text;   // the line as written, without its line end
    std::string reason; // "no closing ]"

    bool operator==(const IgnoreProblem&) const = default;
};

// The sentence the change summary shows:
//   .tolvarkignore line 3: "[abc": no closing ]
//   .tolvarkignore: not a regular file
std::string DescribeIgnoreProblem(const IgnoreProblem& problem);

// The rules of a .tolvarkignore file at the root of the page folder, with
// git's gitignore syntax and meaning: the last pattern that matches a path
// decides, "!" keeps what an earlier pattern left out, and nothing inside a
// folder that is left out comes back.
//
// A path is relative to the page folder, its names separated by "/",
// without a leading or trailing "/" and without "." or ".." names:
// "img/logo.gif". Names are compared byte for byte, case counting.
//
// Lines that git would not act on, and lines that a reader could take to
// mean "everything" while they mean nothing (a "!" alone, a "/" alone, a
// pattern from a file saved as UTF-16), are left aside and listed in
// Problems() instead of being guessed at.
//
// The ignore file itself stays out whatever the rules say: it is the
// site's configuration, not a page. So does a folder in its place, with
// all it holds: the name is the configuration's (the folder is reported
// as a file that could not be read), and a walk never enters it.
//
// Matching allocates nothing (but for patterns of hundreds of wildcards),
// and takes time in proportion to the path's length whatever the rules;
// without rules it is a comparison or two.
// The object is not changed by matching, so threads may share it.
class CIgnoreRules {
public:
    static constexpr std::string_view fileName = ".tolvarkignore";

    // No rules: only the ignore file itself stays out.
    CIgnoreRules() = default;
    // The rules of the file's text: lines end in LF or CR LF.
    explicit CIgnoreRules(std::string_view text);

    // Reads <folder>/.tolvarkignore. No file there means no rules. Anything
    // else that is not a readable regular file (a FIFO, a folder, a link
    // leading nowhere, a file this process may not read) gives no rules and
    // a problem on line 0, and ReadFailed() tells so: the caller may then
    // want to hold back, as files meant to stay out would go.
    static CIgnoreRules LoadFromFolder(const std::string& folder);

    // Whether a path stays out, the folders above it considered: a path
    // inside a folder that stays out stays out too, whatever later "!"
    // lines say, as in git.
    bool IsIgnored(std::string_view path, bool isFolder) const;

    // The same answer, cheaper, for a walk that goes down the tree and
    // never enters a folder that stays out: the caller vouches that every
    // folder above path was asked about first and was kept. The scan asks
    // this for each entry of a folder it has entered, and descends only
    // into folders for which it said false.
    bool IsIgnoredInKeptFolder(std::string_view path, bool isFolder) const;

    // No line of the file counts.
    bool IsEmpty() const { return m_patterns.empty(); }
    const std::vector<IgnoreProblem>& Problems() const { return m_problems; }
    // The file is there and was not read: the rules are missing, not empty.
    bool ReadFailed() const { return m_readFailed; }

private:
    struct Pattern {
        std::string glob;    // without "!", a trailing "/" or a leading "/"
        std::string literal; // the name or path it stands for, when no wildcard
        std::size_t prefix = 0; // glob's leading bytes free of wildcards and escapes
        CPathGlob globAfterPrefix; // for a pattern of the wildcard kind
        enum Kind { literalName, endsWithLiteral, wildcard } kind = wildcard;
        bool negated = false;
        bool foldersOnly = false;
        bool nameAtAnyDepth = false; // no "/" but a trailing one: matched against the last name
    };

    void AddLine(int number, std::string_view line);
    // The ignore file, or a top folder of its name, or anything in it.
    static bool IsUnderTheFilesName(std::string_view path);
    // Whether the path stays out, the folders above the name at nameStart
    // considered, and those above that taken as kept.
    bool IsIgnoredBelow(std::string_view path, std::size_t nameStart, bool isFolder) const;
    // The verdict of the last pattern that matches; false when none does.
    bool Excluded(std::string_view path, std::size_t nameStart, bool isFolder) const;
    static bool Matches(const Pattern& pattern, std::string_view path, std::string_view name);

    std::vector<Pattern> m_patterns;
    std::vector<IgnoreProblem> m_problems;
    bool m_readFailed = false;
};

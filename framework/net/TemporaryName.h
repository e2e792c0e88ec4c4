#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The names under which one run stores files until they are whole: beside
// the file, in its own folder, so that the rename stays inside it; hidden
// from listings and from web servers that serve no dot files; and marked
// with the run, so that no name a user may have in the site is ever
// stored over, and a copy a run left behind is known for what it is.
//
// "img/index.htm" goes as "img/.index.htm.tolvark-1a2b3c4d". A name that
// would pass the server's limit of 255 bytes is cut, and the hash of the
// whole name keeps it apart from others cut alike:
// ".<start of the name>~<8 hex digits>.tolvark-1a2b3c4d".
class TemporaryNames {
public:
    // Names marked with the 32 bits of `run`.
    explicit TemporaryNames(std::uint32_t run);
    // Names marked for a run of their own, at random.
    static TemporaryNames ForNewRun();

    // The temporary path of the file of this path ("name" or
    // "folder/name").
    std::string For(const std::string& path) const;
    // Whether `name` (without folders) is a temporary name of this run.
    bool IsOwn(std::string_view name) const;

private:
    std::string m_suffix; // ".tolvark-" and the run's mark
};

// Whether `name` (without folders) has the form of a temporary name of
// some run.
bool IsTemporaryName(std::string_view name);

// The most bytes of a name that servers take: what Linux, BSD and Windows
// file systems allow.
constexpr std::size_t kLongestServerName = 255;

// Feeds arbitrary bytes to the ignore rules: the rules' text, then after a
// zero byte the paths to ask about, one a line. Reading and asking must
// neither crash nor hang, and every glob short enough for git's recursive
// matcher must be read as that matcher reads it.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "tests/tracker/GitWildmatch.h"
#include "tracker/IgnoreRules.h"
#include "tracker/PathGlob.h"

namespace {

// Short enough that git's matcher, exponential at worst, stays quick.
constexpr std::size_t kLongestCompared = 16;

void CompareWithGit(std::string_view glob, std::string_view path)
{
    if (glob.size() > kLongestCompared || path.size() > kLongestCompared || !GlobProblem(glob).empty())
        return;
    for (const bool atStart : {true, false})
        if (CPathGlob(glob, atStart).Matches(path) != GitWildmatch(glob, atStart, path))
            std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t split = input.find('\0');
    const std::string_view text = input.substr(0, split);
    const CIgnoreRules rules(text);
    std::string_view paths = split == std::string_view::npos ? std::string_view("a/b.htm") : input.substr(split + 1);
    while (!paths.empty()) {
        const std::size_t end = paths.find('\n');
        const std::string_view path = paths.substr(0, end);
        paths.remove_prefix(end == std::string_view::npos ? paths.size() : end + 1);
        rules.IsIgnored(path, false);
        rules.IsIgnored(path, true);
        // Each line of the rules as a glob of its own.
        for (std::string_view lines = text; !lines.empty();) {
            const std::size_t lineEnd = lines.find('\n');
            CompareWithGit(lines.substr(0, lineEnd), path);
            lines.remove_prefix(lineEnd == std::string_view::npos ? lines.size() : lineEnd + 1);
        }
    }
    return 0;
}

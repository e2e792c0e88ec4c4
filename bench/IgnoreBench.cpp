// Times the ignore rules' matcher against git's, pattern by pattern, over
// the paths of a site and over names that make git's recursive matcher
// take exponential time:
//   - in process: our compiled glob against a copy of git's wildmatch(),
//     over the same paths (the matcher alone);
//   - whole: our rules over every path against `git check-ignore
//     --no-index --stdin` with the same line as its .gitignore (which adds
//     git's start and its reading and writing of paths).
//   build/bench/ignore_bench [git-timeout-seconds]   (default 20)
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/tracker/GitWildmatch.h"
#include "tracker/IgnoreRules.h"
#include "tracker/PathGlob.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(const std::function<void()>& work)
{
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Best(int runs, const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

// 20,000 paths of a site: pages, images and scripts in folders three deep.
std::vector<std::string> SitePaths()
{
    const char* const kinds[] = {".htm", ".css", ".js", ".min.js", ".jpg", ".png", ".psd", ".bak", "~", ".raw"};
    std::vector<std::string> paths;
    for (int n = 0; paths.size() < 20000; ++n) {
        const std::string folder = "section" + std::to_string(n % 20) + "/part" + std::to_string(n % 7) +
                                   (n % 3 ? "/img" : "/node_modules");
        paths.push_back(folder + "/page-" + std::to_string(n) + kinds[n % std::size(kinds)]);
    }
    return paths;
}

std::vector<std::string> NamesFullOfA()
{
    std::vector<std::string> names;
    for (int n = 0; n < 2000; ++n)
        names.push_back(std::string(200, 'a') + std::to_string(n % 10));
    return names;
}

std::vector<std::string> DeepPaths()
{
    std::vector<std::string> paths;
    std::string deep;
    for (int depth = 0; depth < 60; ++depth) {
        deep += (depth ? "/" : "") + std::string("d") + std::to_string(depth);
        paths.push_back(deep + "/page.htm");
    }
    return paths;
}

// Seconds git check-ignore takes over the paths with this one rule, or
// nothing when it runs past the limit.
double GitCheckIgnore(const std::string& rule, const std::vector<std::string>& paths, int limit)
{
    const std::filesystem::path repo = std::filesystem::temp_directory_path() / ("ignore-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(repo);
    std::filesystem::create_directories(repo);
    std::ofstream(repo / ".gitignore") << rule << "\n";
    {
        std::ofstream list(repo / "paths");
        for (const std::string& path : paths)
            list << path << "\n";
    }
    const std::string init = "cd '" + repo.string() + "' && git init -q --template= .";
    const std::string command = "GIT_CONFIG_NOSYSTEM=1 GIT_CONFIG_GLOBAL=/dev/null timeout " + std::to_string(limit) +
                                " git check-ignore --no-index --stdin < paths > /dev/null";
    if (std::system(init.c_str()) != 0)
        return -1;
    int status = 0;
    const double seconds = Seconds([&] { status = std::system(("cd '" + repo.string() + "' && " + command).c_str()); });
    std::filesystem::remove_all(repo);
    // check-ignore ends 1 when no path is ignored.
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 1)
        return -1;
    return seconds;
}

// What work returns and the count it sets, from a child process that is
// killed after limit seconds; -1 then.
double InChild(int limit, const std::function<double()>& work, std::size_t& count)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const double seconds = work();
        const double answer[2] = {seconds, static_cast<double>(count)};
        const ssize_t written = ::write(fds[1], answer, sizeof answer);
        ::_exit(written == sizeof answer ? 0 : 1);
    }
    ::close(fds[1]);
    pollfd wait{fds[0], POLLIN, 0};
    double answer[2] = {-1, 0};
    if (::poll(&wait, 1, limit * 1000) != 1 || ::read(fds[0], answer, sizeof answer) != sizeof answer)
        answer[0] = -1;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(fds[0]);
    count = static_cast<std::size_t>(answer[1]);
    return answer[0];
}

struct Case {
    std::string rule;
    const std::vector<std::string>* paths;
};

} // namespace

int main(int argc, char** argv)
{
    const int gitLimit = argc > 1 ? std::atoi(argv[1]) : 20;
    const std::vector<std::string> site = SitePaths();
    const std::vector<std::string> names = NamesFullOfA();
    const std::vector<std::string> deep = DeepPaths();
    const std::vector<Case> cases = {
        {"*.psd", &site},
        {"*.min.*", &site},
        {"page-1*.htm", &site},
        {"/section1/**/*.raw", &site},
        {"**/node_modules", &site},
        {"section?/part[0-3]/img/*[0-9].jpg", &site},
        {"[[:alpha:]]*-[0-9][0-9]*", &site},
        {"*a*a*a*a*a*ab", &names},
        {"*a*a*a*a*a*a[b]", &names},
        {"/**/**/**/**/**/**/**/**/[x]", &deep},
        {"/*/**/*/**/*/**/*/**/*/**/[x]", &deep},
    };
    std::printf("%-36s %12s %12s %6s %12s %12s %6s\n", "rule", "ours glob", "git's glob", "ratio", "ours rules",
                "git check", "ratio");
    for (const Case& c : cases) {
        const CIgnoreRules rules(c.rule);
        // The glob as the rules hand it over: a name rule sees the last
        // name, a path rule the path after its leading "/".
        const bool nameRule = c.rule.find('/') == std::string::npos;
        const std::string glob = nameRule ? c.rule : c.rule.substr(c.rule.front() == '/' ? 1 : 0);
        std::vector<std::string> subjects;
        for (const std::string& path : *c.paths)
            subjects.push_back(nameRule ? path.substr(path.rfind('/') + 1) : path);
        const CPathGlob compiled(glob, true);
        std::size_t oursMatched = 0;
        const double oursGlob = Best(5, [&] {
            oursMatched = 0;
            for (const std::string& subject : subjects)
                oursMatched += compiled.Matches(subject);
        });
        // git's matcher in a child of its own, which is stopped at the
        // limit: on the pathological rules one path can take hours.
        std::size_t gitMatched = 0;
        const double gitGlob = InChild(gitLimit, [&] {
            return Best(3, [&] {
                gitMatched = 0;
                for (const std::string& subject : subjects)
                    gitMatched += GitWildmatch(glob, true, subject);
            });
        }, gitMatched);
        const bool gitFinished = gitGlob >= 0;
        if (gitFinished && gitMatched != oursMatched)
            std::printf("  (the matchers disagree: %zu against %zu)\n", oursMatched, gitMatched);
        const double oursRules = Best(5, [&] {
            for (const std::string& path : *c.paths)
                rules.IsIgnored(path, false);
        });
        const double gitCheck = GitCheckIgnore(c.rule, *c.paths, gitLimit);
        char gitGlobText[32];
        char gitCheckText[32];
        if (gitFinished)
            std::snprintf(gitGlobText, sizeof gitGlobText, "%.6f", gitGlob);
        else
            std::snprintf(gitGlobText, sizeof gitGlobText, ">%d", gitLimit);
        if (gitCheck < 0)
            std::snprintf(gitCheckText, sizeof gitCheckText, ">%d", gitLimit);
        else
            std::snprintf(gitCheckText, sizeof gitCheckText, "%.6f", gitCheck);
        std::printf("%-36s %12.6f %12s %6.2f %12.6f %12s %6.2f\n", c.rule.c_str(), oursGlob, gitGlobText,
                    gitFinished ? oursGlob / gitGlob : 0.0, oursRules, gitCheckText,
                    gitCheck > 0 ? oursRules / gitCheck : 0.0);
    }
    std::printf("ratio: ours / git's; below 1 is faster. %zu site paths, %zu names of 201 bytes, %zu deep paths.\n",
                site.size(), names.size(), deep.size());
}

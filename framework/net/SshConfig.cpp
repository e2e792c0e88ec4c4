/*
 * Reads OpenSSH client configuration for one host alias. ReadSshConfig passes each file to a
 * Reader, which splits lines into words and tracks whether the current Host or Match block
 * applies. It keeps the first HostName, User and Port it meets and every IdentityFile. Include
 * lines read further files recursively, up to a depth limit. Result then falls back to the alias
 * for the host name and expands tokens in HostName and in the identity files, so the % tokens see
 * the final values.
 */
#include "framework/net/SshConfig.h"

#include <fnmatch.h>
#include <fstream>
#include <glob.h>
#include <pwd.h>
#include <unistd.h>

#include "framework/files/HomeFolder.h"
#include "framework/files/TextConversion.h"

namespace {

// Include may nest; ssh stops at 16.
constexpr int kMostIncludes = 16;

// getpwuid_r: getpwuid's own buffer would be shared by the connections
// that log in at once.
std::string LocalUser()
{
    passwd entry{};
    passwd* found = nullptr;
    // If 4096 bytes are too few for the entry's strings, getpwuid_r fails and the name is empty.
    char buffer[4096];
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return {};
    return found->pw_name;
}

// The words of a line: split at blanks; the keyword may be followed by an
// "=" with or without blanks around it; double quotes hold blanks.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool inWord = false;
    bool equalsTaken = false;
    // An "=" splits only once, and only at the first word. "Host = a=b" gives Host and a=b.
    // "Port=2222" gives Port and 2222.
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool blank = c == ' ' || c == '\t';
        // Quote characters are dropped but still open a word, so a lone "" yields one empty word.
        if (c == '"') {
            quoted = !quoted;
            inWord = true;
        } else if (!quoted && c == '=' && !equalsTaken && words.size() + (inWord ? 1 : 0) == 1) {
            equalsTaken = true;
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else if (!quoted && blank) {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// A list of patterns separated by commas, any of which may be negated:
// a negated match rules the name out.
bool MatchesPatternList(const std::string& name, const std::string& list)
{
    bool matched = false;
    std::string::size_type start = 0;
    // The loop runs while start is less than or equal to the size, so the empty piece after a
    // trailing comma is looked at and then skipped. A negated match returns false at once, even
    // after an earlier match: "h*,!home" rejects "home".
    while (start <= list.size()) {
        const std::string::size_type comma = list.find(',', start);
        std::string pattern = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        const bool negated = !pattern.empty() && pattern.front() == '!';
        if (negated)
            pattern.erase(0, 1);
        // Both sides are lowercased, so matching ignores case.
        if (!pattern.empty() && ::fnmatch(AsciiLowercase(pattern).c_str(), AsciiLowercase(name).c_str(), 0) == 0) {
            if (negated)
                return false;
            matched = true;
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return matched;
}

// One Reader serves every file of a lookup. Values only fill empty fields, so an earlier file's
// setting wins over a later one.
class Reader {
public:
    Reader(std::string alias, std::string user, std::optional<std::uint16_t> port)
        : m_alias(std::move(alias)), m_user(std::move(user)), m_port(port)
    {
        m_home = HomeFolder();
        m_localUser = LocalUser();
    }

    void ReadFile(const std::string& path, const std::string& includeFolder, int depth)
    {
        std::ifstream in(path);
        std::string line;
        // Each file, including an included one, starts out applying.
        bool applies = true; // before the first Host or Match line
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            const std::vector<std::string> words = Words(line);
            // A quoted empty first word or a line starting with '#' is skipped.
            if (words.empty() || words[0].empty() || words[0].front() == '#')
                continue;
            const std::string keyword = AsciiLowercase(words[0]);
            if (keyword == "host")
                applies = HostApplies(words);
            else if (keyword == "match")
                applies = MatchApplies(words);
            else if (applies)
                Take(keyword, words, includeFolder, depth);
        }
    }

    SshHostConfig Result()
    {
        if (m_config.hostName.empty())
            m_config.hostName = m_alias;
        else
            m_config.hostName = Expand(m_config.hostName, false);
        for (std::string& file : m_identities)
            m_config.identityFiles.push_back(Expand(file, true));
        return m_config;
    }

private:
    // The login name the user gave wins, as on ssh's command line.
    std::string RemoteUser() const
    {
        // The user given by the caller comes first, then the config's User, then the local user.
        return !m_user.empty() ? m_user : !m_config.user.empty() ? m_config.user : m_localUser;
    }

    bool HostApplies(const std::vector<std::string>& words) const
    {
        bool matched = false;
        for (std::size_t i = 1; i < words.size(); ++i) {
            if (words[i].empty())
                continue;
            // A word may itself be a comma list. "Host * !backup" rejects the alias "backup".
            const bool negated = words[i].front() == '!';
            if (MatchesPatternList(m_alias, negated ? words[i].substr(1) : words[i])) {
                if (negated)
                    return false;
                matched = true;
            }
        }
        return matched;
    }

    // Every criterion must hold; one that cannot be told never does.
    bool MatchApplies(const std::vector<std::string>& words) const
    {
        for (std::size_t i = 1; i < words.size(); ++i) {
            std::string criterion = AsciiLowercase(words[i]);
            const bool negated = !criterion.empty() && criterion.front() == '!';
            if (negated)
                criterion.erase(0, 1);
            // This one reading is ssh's last one.
            if (criterion == "all" || criterion == "final")
                continue;
            // A criterion with no argument after it makes the whole block not apply.
            if (i + 1 >= words.size())
                return false;
            const std::string& argument = words[++i];
            bool holds;
            // "host" sees HostName as set so far, expanded, or the alias when none is set yet.
            if (criterion == "host")
                holds = MatchesPatternList(m_config.hostName.empty() ? m_alias : Expand(m_config.hostName, false),
                                           argument);
            else if (criterion == "originalhost")
                holds = MatchesPatternList(m_alias, argument);
            else if (criterion == "user")
                holds = MatchesPatternList(RemoteUser(), argument);
            else if (criterion == "localuser")
                holds = MatchesPatternList(m_localUser, argument);
            else
                return false;
            // This one test covers both cases: a plain criterion that fails, and a negated one
            // that holds.
            if (holds == negated)
                return false;
        }
        return true;
    }

    void Take(const std::string& keyword, const std::vector<std::string>& words, const std::string& includeFolder,
              int depth)
    {
        if (words.size() < 2)
            return;
        // A field is only set while it is empty, so the first value stays.
        if (keyword == "hostname" && m_config.hostName.empty()) {
            m_config.hostName = words[1];
        } else if (keyword == "user" && m_config.user.empty()) {
            m_config.user = words[1];
        } else if (keyword == "port" && !m_config.port) {
            char* end = nullptr;
            const unsigned long port = std::strtoul(words[1].c_str(), &end, 10);
            // The whole word must be a number from 1 to 65535. "22x" or "0" is ignored, and a
            // later Port line may still set the port.
            if (end && *end == '\0' && port > 0 && port <= 65535)
                m_config.port = static_cast<std::uint16_t>(port);
        } else if (keyword == "identityfile") {
            // "none" adds nothing but does not stop later IdentityFile lines from adding.
            if (AsciiLowercase(words[1]) != "none")
                m_identities.push_back(words[1]);
        } else if (keyword == "include" && depth < kMostIncludes) {
            // Each word is a pattern of its own, and the depth check bounds the chain of nested
            // files.
            for (std::size_t i = 1; i < words.size(); ++i)
                Include(ExpandTilde(words[i]), includeFolder, depth);
        }
    }

    void Include(std::string pattern, const std::string& includeFolder, int depth)
    {
        if (pattern.empty())
            return;
        // Relative patterns resolve against the top-level file's folder, even inside nested
        // includes, because includeFolder is passed on unchanged.
        if (pattern.front() != '/')
            pattern = includeFolder + "/" + pattern;
        glob_t found{};
        // When nothing matches, nothing is read.
        if (::glob(pattern.c_str(), 0, nullptr, &found) == 0)
            for (std::size_t i = 0; i < found.gl_pathc; ++i)
                ReadFile(found.gl_pathv[i], includeFolder, depth + 1);
        ::globfree(&found);
    }

    std::string ExpandTilde(const std::string& path) const
    {
        // Only "~" and "~/..." are expanded; a "~name" form stays as written.
        if (path == "~" || path.rfind("~/", 0) == 0)
            return m_home + path.substr(1);
        return path;
    }

    // HostName knows "%h" and "%%" only.
    std::string Expand(const std::string& text, bool path) const
    {
        const std::string from = path ? ExpandTilde(text) : text;
        std::string out;
        for (std::size_t i = 0; i < from.size(); ++i) {
            // A lone '%' at the end is kept as it is.
            if (from[i] != '%' || i + 1 == from.size()) {
                out += from[i];
                continue;
            }
            // With alias "web" and HostName "%h.lan", "~/.ssh/%h" becomes the home folder plus
            // "/.ssh/web.lan". Inside HostName itself, %h is the alias. Unknown tokens are copied
            // with their '%'.
            const char token = from[++i];
            if (token == '%')
                out += '%';
            else if (token == 'h')
                out += path ? m_config.hostName.empty() ? m_alias : Expand(m_config.hostName, false) : m_alias;
            else if (path && token == 'd')
                out += m_home;
            else if (path && token == 'u')
                out += m_localUser;
            else if (path && token == 'r')
                out += RemoteUser();
            else if (path && token == 'p')
                out += std::to_string(m_port ? *m_port : m_config.port.value_or(22));
            else if (path && token == 'i')
                out += std::to_string(::getuid());
            else
                out += std::string("%") + token;
        }
        return out;
    }

    std::string m_alias;
    std::string m_user;
    std::optional<std::uint16_t> m_port;
    std::string m_home;
    std::string m_localUser;
    SshHostConfig m_config;
    std::vector<std::string> m_identities;
};

} // namespace

SshHostConfig ReadSshConfig(const std::string& alias, const std::string& user, std::optional<std::uint16_t> port,
                            const std::vector<std::string>& files)
{
    Reader reader(alias, user, port);
    for (const std::string& file : files) {
        const std::string::size_type slash = file.rfind('/');
        // The include folder is the file's folder, or "." when the path has no slash.
        reader.ReadFile(file, slash == std::string::npos ? "." : file.substr(0, slash), 0);
    }
    return reader.Result();
}

std::vector<std::string> SshConfigFiles()
{
    // The user's file comes first, so its values win over the system-wide ones.
    return {HomeFolder() + "/.ssh/config", "/etc/ssh/ssh_config"};
}

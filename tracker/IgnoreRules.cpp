#include "tracker/IgnoreRules.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

#include "framework/files/File.h"
#include "tracker/FolderSeparator.h"

// The matcher follows git's wildmatch() step for step, quirks included, so
// that a rule means here what it means to git: a page folder kept in git
// with a .gitignore next to its .tolvarkignore must leave out the same
// files.

namespace {

// Larger than any list of rules anyone writes by hand; git draws its line
// at the same size.
constexpr std::size_t kMaxFileSize = 100 * 1024 * 1024;

bool IsWildcardOrEscape(unsigned char c)
{
    return c == '*' || c == '?' || c == '[' || c == '\\';
}

// git's character classes: ASCII only, so a byte of a UTF-8 sequence is in
// none of them.
bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsAlpha(unsigned char c) { return IsUpper(c) || IsLower(c); }
bool IsAlnum(unsigned char c) { return IsAlpha(c) || IsDigit(c); }
bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool IsGraph(unsigned char c) { return c > ' ' && c < 0x7f; }

enum class EClass { none, alnum, alpha, blank, cntrl, digit, graph, lower, print, punct, space, upper, xdigit };

EClass ClassNamed(std::string_view name)
{
    static const struct {
        std::string_view name;
        EClass cls;
    } classes[] = {
        {"alnum", EClass::alnum}, {"alpha", EClass::alpha}, {"blank", EClass::blank},
        {"cntrl", EClass::cntrl}, {"digit", EClass::digit}, {"graph", EClass::graph},
        {"lower", EClass::lower}, {"print", EClass::print}, {"punct", EClass::punct},
        {"space", EClass::space}, {"upper", EClass::upper}, {"xdigit", EClass::xdigit},
    };
    for (const auto& c : classes)
        if (c.name == name)
            return c.cls;
    return EClass::none;
}

bool InClass(EClass cls, unsigned char c)
{
    switch (cls) {
    case EClass::alnum: return IsAlnum(c);
    case EClass::alpha: return IsAlpha(c);
    case EClass::blank: return c == ' ' || c == '\t';
    case EClass::cntrl: return c < ' ' || c == 0x7f;
    case EClass::digit: return IsDigit(c);
    case EClass::graph: return IsGraph(c);
    case EClass::lower: return IsLower(c);
    case EClass::print: return IsGraph(c) || c == ' ';
    case EClass::punct: return IsGraph(c) && !IsAlnum(c);
    case EClass::space: return IsSpace(c);
    case EClass::upper: return IsUpper(c);
    case EClass::xdigit: return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    case EClass::none: break;
    }
    return false;
}

enum EWild { wildMatch, wildNoMatch, wildAbortAll, wildAbortToStarStar };

// git's dowild() with WM_PATHNAME over byte ranges: "*" and "?" and a
// bracket never match "/", "**" between slashes (or at an end) crosses
// them. The pattern has been checked (CheckGlob), yet every step stays in
// bounds anyway. start is where this pattern began, for telling whether
// "**" follows a slash.
EWild Wild(const char* p, const char* pe, const char* start, const char* t, const char* te)
{
    for (; p < pe; ++p, ++t) {
        unsigned char pc = static_cast<unsigned char>(*p);
        if (t == te && pc != '*')
            return wildAbortAll;
        const unsigned char tc = t < te ? static_cast<unsigned char>(*t) : 0;
        switch (pc) {
        case '\\':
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
                const EWild matched = Wild(p, pe, p, t, te);
                if (matched != wildNoMatch) {
                    if (!matchSlash || matched != wildAbortToStarStar)
                        return matched;
                } else if (!matchSlash && *t == '/') {
                    return wildAbortToStarStar;
                }
                ++t;
            }
            return wildAbortAll;
        }
        case '[': {
            if (++p == pe)
                return wildAbortAll;
            pc = static_cast<unsigned char>(*p);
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
                    if (close - name < 1 || close[-1] != ':') {
                        // No ":]": the "[" is a byte of the set.
                        if (tc == '[')
                            matched = true;
                    } else {
                        const EClass cls = ClassNamed(std::string_view(name, static_cast<std::size_t>(close - name - 1)));
                        if (cls == EClass::none)
                            return wildAbortAll;
                        if (InClass(cls, tc))
                            matched = true;
                        p = close;
                        pc = 0;
                    }
                } else if (tc == pc) {
                    matched = true;
                }
                previous = pc;
                if (++p == pe)
                    return wildAbortAll;
                pc = static_cast<unsigned char>(*p);
                if (pc == ']')
                    break;
            }
            if (matched == negated || tc == '/')
                return wildNoMatch;
            continue;
        }
        }
    }
    return t == te ? wildMatch : wildNoMatch;
}

// Why git could never match a path with this pattern (glob, without "!",
// trailing "/" or leading "/"), or nothing when it can. Reads the pattern
// the way Wild does.
std::string CheckGlob(std::string_view glob)
{
    const std::size_t n = glob.size();
    // Per name between slashes: whether it is all literal bytes, how many
    // of them dots, and how many bytes it stands for.
    bool nameIsLiteral = true;
    std::size_t nameDots = 0;
    std::size_t nameLength = 0;
    auto endName = [&]() -> std::string {
        if (nameLength == 0)
            return "an empty folder name (\"//\") matches nothing";
        if (nameIsLiteral && nameDots == nameLength && nameLength <= 2)
            return "\".\" and \"..\" never appear in a path";
        nameIsLiteral = true;
        nameDots = 0;
        nameLength = 0;
        return {};
    };
    for (std::size_t i = 0; i < n;) {
        const char c = glob[i];
        if (c == '/') {
            if (std::string why = endName(); !why.empty())
                return why;
            ++i;
            continue;
        }
        ++nameLength;
        if (c == '\\') {
            if (i + 1 == n)
                return "ends in a lone backslash";
            nameDots += glob[i + 1] == '.';
            i += 2;
        } else if (c == '[') {
            std::size_t j = i + 1;
            if (j < n && (glob[j] == '!' || glob[j] == '^'))
                ++j;
            bool previous = false;
            for (;;) {
                if (j >= n)
                    return "no closing ]";
                const char pc = glob[j];
                if (pc == '\\') {
                    if (++j >= n)
                        return "no closing ]";
                    previous = true;
                } else if (pc == '-' && previous && j + 1 < n && glob[j + 1] != ']') {
                    if (glob[++j] == '\\' && ++j >= n)
                        return "no closing ]";
                    previous = false;
                } else if (pc == '[' && j + 1 < n && glob[j + 1] == ':') {
                    const std::size_t name = j + 2;
                    std::size_t close = name;
                    while (close < n && glob[close] != ']')
                        ++close;
                    if (close >= n)
                        return "no closing ]";
                    if (close - name < 1 || glob[close - 1] != ':') {
                        previous = true;
                    } else {
                        const std::string_view cls = glob.substr(name, close - name - 1);
                        if (ClassNamed(cls) == EClass::none)
                            return "unknown character class [:" + std::string(cls) + ":]";
                        j = close;
                        previous = false;
                    }
                } else {
                    previous = true;
                }
                if (++j >= n)
                    return "no closing ]";
                if (glob[j] == ']')
                    break;
            }
            nameIsLiteral = false;
            i = j + 1;
        } else {
            if (c == '*' || c == '?')
                nameIsLiteral = false;
            nameDots += c == '.';
            ++i;
        }
    }
    return endName();
}

// git's trim_trailing_spaces(): spaces (not tabs) at the end go, unless a
// backslash keeps the first of them.
std::string_view TrimTrailingSpaces(std::string_view line)
{
    std::size_t end = line.size();
    std::size_t lastSpace = std::string_view::npos;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == ' ') {
            if (lastSpace == std::string_view::npos)
                lastSpace = i;
        } else {
            if (line[i] == '\\' && ++i == line.size())
                return line;
            lastSpace = std::string_view::npos;
        }
    }
    if (lastSpace != std::string_view::npos)
        end = lastSpace;
    return line.substr(0, end);
}

// The bytes a wildcard-free glob stands for; false when it has a wildcard.
bool Unescape(std::string_view glob, std::string& literal)
{
    literal.clear();
    for (std::size_t i = 0; i < glob.size(); ++i) {
        const char c = glob[i];
        if (c == '*' || c == '?' || c == '[')
            return false;
        if (c == '\\')
            ++i; // CheckGlob made sure a byte follows
        literal += glob[i];
    }
    return true;
}

std::string Printable(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < ' ' || b == 0x7f) {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02x", b);
            out += escape;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::string DescribeIgnoreProblem(const IgnoreProblem& problem)
{
    const std::string file(CIgnoreRules::fileName);
    if (problem.line == 0)
        return file + " could not be read: " + problem.reason;
    return file + " line " + std::to_string(problem.line) + ": \"" + Printable(problem.text) + "\": " + problem.reason;
}

CIgnoreRules::CIgnoreRules(std::string_view text)
{
    // git reads past a UTF-8 byte order mark, which some Windows editors
    // write.
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    int number = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r'))
            line.remove_suffix(1);
        AddLine(++number, line);
    }
}

void CIgnoreRules::AddLine(int number, std::string_view line)
{
    if (line.empty() || line.front() == '#')
        return;
    auto reject = [&](std::string reason) { m_problems.push_back({number, std::string(line), std::move(reason)}); };
    // git would cut the line at the zero byte; a file saved as UTF-16 has
    // one after every character, and its "*" would then leave out
    // everything.
    if (line.find('\0') != std::string_view::npos)
        return reject("holds a zero byte; save the file as UTF-8");
    std::string_view body = TrimTrailingSpaces(line);
    if (body.empty())
        return; // spaces only: a blank line
    Pattern pattern;
    if (body.front() == '!') {
        pattern.negated = true;
        body.remove_prefix(1);
        if (body.empty())
            return reject("nothing after !");
    }
    if (body.ends_with('/')) {
        pattern.foldersOnly = true;
        body.remove_suffix(1);
    }
    pattern.nameAtAnyDepth = body.find('/') == std::string_view::npos;
    if (!pattern.nameAtAnyDepth && body.front() == '/')
        body.remove_prefix(1);
    if (body.empty())
        return reject("names no file or folder");
    if (std::string why = CheckGlob(body); !why.empty())
        return reject(std::move(why));

    pattern.glob = body;
    while (pattern.prefix < body.size() && !IsWildcardOrEscape(static_cast<unsigned char>(body[pattern.prefix])))
        ++pattern.prefix;
    if (Unescape(body, pattern.literal))
        pattern.kind = Pattern::literalName;
    // "*" cannot cross a "/", so the shortcut is for names only.
    else if (pattern.nameAtAnyDepth && body.front() == '*' && Unescape(body.substr(1), pattern.literal))
        pattern.kind = Pattern::endsWithLiteral;
    else
        pattern.literal.clear();
    m_patterns.push_back(std::move(pattern));
}

bool CIgnoreRules::IsTheFile(std::string_view path) const
{
    return path == fileName;
}

bool CIgnoreRules::Matches(const Pattern& pattern, std::string_view path, std::string_view name)
{
    const std::string_view subject = pattern.nameAtAnyDepth ? name : path;
    switch (pattern.kind) {
    case Pattern::literalName:
        return subject == pattern.literal;
    case Pattern::endsWithLiteral:
        return subject.ends_with(pattern.literal);
    case Pattern::wildcard:
        break;
    }
    const std::size_t prefix = pattern.prefix;
    if (subject.size() < prefix || subject.compare(0, prefix, pattern.glob, 0, prefix) != 0)
        return false;
    const char* glob = pattern.glob.data();
    // git hands wildmatch() a path pattern without its literal start and a
    // name pattern whole, which tells "foo**/bar" (crossing folders) from
    // "foo*/bar" in a path; for names it makes no difference.
    const char* start = pattern.nameAtAnyDepth ? glob : glob + prefix;
    return Wild(glob + prefix, glob + pattern.glob.size(), start, subject.data() + prefix,
                subject.data() + subject.size())
        == wildMatch;
}

bool CIgnoreRules::Excluded(std::string_view path, std::size_t nameStart, bool isFolder) const
{
    const std::string_view name = path.substr(nameStart);
    for (auto it = m_patterns.rbegin(); it != m_patterns.rend(); ++it) {
        if (it->foldersOnly && !isFolder)
            continue;
        if (Matches(*it, path, name))
            return !it->negated;
    }
    return false;
}

bool CIgnoreRules::IsIgnoredInKeptFolder(std::string_view path, bool isFolder) const
{
    if (path.empty())
        return false; // the page folder itself
    if (IsTheFile(path))
        return true;
    if (m_patterns.empty())
        return false;
    const std::size_t slash = path.rfind('/');
    return Excluded(path, slash == std::string_view::npos ? 0 : slash + 1, isFolder);
}

bool CIgnoreRules::IsIgnored(std::string_view path, bool isFolder) const
{
    if (path.empty())
        return false; // the page folder itself
    if (IsTheFile(path))
        return true;
    if (m_patterns.empty())
        return false;
    // From the top down, as git walks: the first folder that stays out
    // keeps out all below it.
    std::size_t nameStart = 0;
    for (std::size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        if (Excluded(path.substr(0, slash), nameStart, true))
            return true;
        nameStart = slash + 1;
    }
    return Excluded(path, nameStart, isFolder);
}

CIgnoreRules CIgnoreRules::LoadFromFolder(const std::string& folder)
{
    const std::string path = folder + GetFolderSeparator(folder) + std::string(fileName);
    std::string text;
    std::string failure;
    try {
        CFile file = CFile::OpenForReading(path);
        char buffer[65536];
        for (;;) {
            const std::size_t n = file.Read(buffer, sizeof buffer);
            text.append(buffer, n);
            if (text.size() > kMaxFileSize) {
                failure = "larger than 100 MiB";
                break;
            }
            if (n < sizeof buffer)
                break;
        }
    } catch (const CFileException& e) {
        struct stat st {};
        // Nothing there is no rules; a link leading nowhere is rules that
        // were meant to be somewhere.
        if (e.m_nError == ENOENT && ::lstat(path.c_str(), &st) != 0)
            return {};
        failure = e.m_nError == ENOENT ? "the link leads to no file" : e.m_strReason;
    }
    if (failure.empty())
        return CIgnoreRules(text);
    CIgnoreRules rules;
    rules.m_readFailed = true;
    rules.m_problems.push_back({0, {}, std::move(failure)});
    return rules;
}

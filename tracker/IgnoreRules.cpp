#include "tracker/IgnoreRules.h"

#include <cerrno>

#include "framework/files/File.h"
#include "framework/files/TextConversion.h"
#include "tracker/FolderSeparator.h"

// A rule means here what it means to git: a page folder kept in git with a
// .gitignore next to its .tolvarkignore must leave out the same files.

namespace {

// Larger than any list of rules anyone writes by hand; git draws its line
// at the same size.
constexpr std::size_t kMaxFileSize = 100 * 1024 * 1024;

bool IsWildcardOrEscape(unsigned char c)
{
    return c == '*' || c == '?' || c == '[' || c == '\\';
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
            ++i; // GlobProblem made sure a byte follows
        literal += glob[i];
    }
    return true;
}

} // namespace

std::string DescribeIgnoreProblem(const IgnoreProblem& problem)
{
    const std::string file(CIgnoreRules::fileName);
    if (problem.line == 0)
        return file + " could not be read: " + problem.reason;
    return file + " line " + std::to_string(problem.line) + ": \"" + PrintableName(problem.text) +
           "\": " + problem.reason;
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
    if (std::string why = GlobProblem(body); !why.empty())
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
    if (pattern.kind == Pattern::wildcard) {
        // git matches a path pattern after its literal start, and a name
        // pattern whole: a "**" right after the start crosses folders in
        // "foo**/bar" and not in "foo**".
        pattern.globAfterPrefix = CPathGlob(body.substr(pattern.prefix), !pattern.nameAtAnyDepth || pattern.prefix == 0);
    }
    m_patterns.push_back(std::move(pattern));
}

bool CIgnoreRules::IsUnderTheFilesName(std::string_view path)
{
    return path.starts_with(fileName) && (path.size() == fileName.size() || path[fileName.size()] == '/');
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
    return pattern.globAfterPrefix.Matches(subject.substr(prefix));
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

bool CIgnoreRules::IsIgnoredBelow(std::string_view path, std::size_t nameStart, bool isFolder) const
{
    if (path.empty())
        return false; // the page folder itself
    if (IsUnderTheFilesName(path))
        return true;
    if (m_patterns.empty())
        return false;
    // From the top down, as git walks: the first folder that stays out
    // keeps out all below it.
    for (std::size_t slash = path.find('/', nameStart); slash != std::string_view::npos;
         slash = path.find('/', slash + 1)) {
        if (Excluded(path.substr(0, slash), nameStart, true))
            return true;
        nameStart = slash + 1;
    }
    return Excluded(path, nameStart, isFolder);
}

bool CIgnoreRules::IsIgnored(std::string_view path, bool isFolder) const
{
    return IsIgnoredBelow(path, 0, isFolder);
}

bool CIgnoreRules::IsIgnoredInKeptFolder(std::string_view path, bool isFolder) const
{
    const std::size_t slash = path.rfind('/');
    return IsIgnoredBelow(path, slash == std::string_view::npos ? 0 : slash + 1, isFolder);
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
        // Nothing there is no rules; a link leading nowhere is rules that
        // were meant to be somewhere.
        if (e.m_nError == ENOENT && !NameExists(path))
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

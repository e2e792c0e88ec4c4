/*
 * Compiles a git-style path glob into bit sets of states and matches paths against them, and
 * separately tells why a glob could never match. GlobProblem and the constructor both walk the
 * glob byte by byte and share ReadBracket, so a glob that passes GlobProblem has brackets the
 * constructor can read whole. The constructor turns the glob into a list of steps, and Build turns
 * those into per-byte-class transition sets. Matches then moves every live state at once, one byte
 * of the path at a time, with Close adding the states reachable without reading.
 */
#include "tracker/PathGlob.h"

#include <algorithm>

namespace {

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

// A name not in the table gives none, which ReadBracket reports as an unknown class.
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

// Because the tests are ASCII only, bytes of 0x80 and up fall in no class, and none takes nothing.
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

// A bracket as git's dowild() reads it, from the "[" at glob[at]: the
// bytes it takes ("/" never) and the index of its closing "]", or why it
// is none.
struct Bracket {
    // Indexed by byte; this already holds the negation, and "/" is always cleared.
    std::array<bool, 256> takes{};
    // Only meaningful when problem is empty.
    std::size_t end = 0;
    std::string problem;
};

// For "[a-c]" at 0: "a" is taken, then "-" sees previous "a" and next "c", so a to c are taken and
// previous resets to 0. The "]" at 4 ends the bracket, giving end 4. The first byte after "[" or
// "[!" is taken before any "]" test, so "[]a]" takes "]" and "a".
Bracket ReadBracket(std::string_view glob, std::size_t at)
{
    Bracket bracket;
    const std::size_t pe = glob.size();
    const auto byteAt = [&](std::size_t i) { return static_cast<unsigned char>(glob[i]); };
    const auto unclosed = [&] {
        bracket.problem = "no closing ]";
        return bracket;
    };
    std::size_t p = at + 1;
    if (p == pe)
        return unclosed();
    unsigned char pc = byteAt(p);
    const bool negated = pc == '!' || pc == '^';
    if (negated) {
        if (++p == pe)
            return unclosed();
        pc = byteAt(p);
    }
    std::array<bool, 256>& takes = bracket.takes;
    unsigned char previous = 0; // 0 after a range or a class: no range starts there
    for (;;) {
        if (pc == '\\') {
            if (++p == pe)
                return unclosed();
            pc = byteAt(p);
            takes[pc] = true;
        } else if (pc == '-' && previous && p + 1 < pe && glob[p + 1] != ']') {
            pc = byteAt(++p);
            if (pc == '\\') {
                if (++p == pe)
                    return unclosed();
                pc = byteAt(p);
            }
            // A reversed range such as "z-a" runs no iteration and takes nothing.
            for (unsigned b = previous; b <= pc; ++b)
                takes[b] = true;
            pc = 0;
        } else if (pc == '[' && p + 1 < pe && glob[p + 1] == ':') {
            const std::size_t name = p + 2;
            std::size_t close = name;
            while (close < pe && glob[close] != ']')
                ++close;
            if (close == pe)
                return unclosed();
            // "[:]" or "[:x]" has no ":" before the "]", so only "[" is taken, and the scan goes
            // on from the ":".
            if (close - name < 1 || glob[close - 1] != ':') {
                // No ":]": the "[" is a byte of the set.
                takes['['] = true;
            } else {
                const std::string_view className = glob.substr(name, close - name - 1);
                const EClass cls = ClassNamed(className);
                if (cls == EClass::none) {
                    bracket.problem = "unknown character class [:" + std::string(className) + ":]";
                    return bracket;
                }
                // The class is added to what was taken so far, not put in its place.
                for (unsigned b = 0; b < 256; ++b)
                    takes[b] = takes[b] || InClass(cls, static_cast<unsigned char>(b));
                p = close;
                pc = 0;
            }
        } else {
            takes[pc] = true;
        }
        previous = pc;
        if (++p == pe)
            return unclosed();
        pc = byteAt(p);
        if (pc == ']')
            break;
    }
    bracket.end = p;
    if (negated)
        for (bool& taken : takes)
            taken = !taken;
    // Cleared after negating, so "[!a]" still never takes "/".
    takes['/'] = false;
    return bracket;
}

} // namespace

// A leading or trailing "/" leaves an empty name, as does an empty glob, because endName also runs
// after the last byte.
std::string GlobProblem(std::string_view glob)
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
        // An escaped dot counts as a literal dot, so "\." is refused as well, while ".*" is not
        // literal and passes.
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
        // An escape or a whole bracket counts as one byte of the name.
        ++nameLength;
        if (c == '\\') {
            if (i + 1 == n)
                return "ends in a lone backslash";
            nameDots += glob[i + 1] == '.';
            i += 2;
        } else if (c == '[') {
            Bracket bracket = ReadBracket(glob, i);
            if (!bracket.problem.empty())
                return std::move(bracket.problem);
            nameIsLiteral = false;
            i = bracket.end + 1;
        } else {
            if (c == '*' || c == '?')
                nameIsLiteral = false;
            nameDots += c == '.';
            ++i;
        }
    }
    return endName();
}

// steps and bytes stay parallel: state k is the point before step k, and bytes[k] is what a byte
// step takes.
CPathGlob::CPathGlob(std::string_view glob, bool atPatternStart)
{
    std::vector<Step> steps;
    std::vector<std::array<bool, 256>> bytes; // what each step of bytes takes
    const auto addBytes = [&](const std::array<bool, 256>& takes) {
        steps.push_back(Step::byte);
        bytes.push_back(takes);
    };
    const auto addByte = [&](unsigned char c) {
        std::array<bool, 256> takes{};
        takes[c] = true;
        addBytes(takes);
        m_literalEnd += static_cast<char>(c);
    };
    const std::size_t n = glob.size();
    for (std::size_t i = 0; i < n;) {
        const auto c = static_cast<unsigned char>(glob[i]);
        if (c == '*') {
            std::size_t j = i;
            while (j < n && glob[j] == '*')
                ++j;
            // git looks at the bytes as written: an escaped "/" counts.
            Step star = Step::nameStar;
            bool noFolder = false;
            const bool afterSlash = i == 0 ? atPatternStart : glob[i - 1] == '/';
            const bool beforeSlash = j == n || glob[j] == '/' || (glob[j] == '\\' && j + 1 < n && glob[j + 1] == '/');
            if (j - i >= 2 && afterSlash && beforeSlash) {
                star = Step::anyStar;
                noFolder = j < n && glob[j] == '/';
            }
            i = j;
            m_literalEnd.clear();
            if (noFolder) {
                // "**/" is no folder, or any run of them; "**/**/" is the
                // same.
                if (steps.size() >= 3 && steps[steps.size() - 3] == Step::noFolderOr) {
                    ++i;
                    continue;
                }
                steps.push_back(Step::noFolderOr);
                bytes.emplace_back();
            }
            steps.push_back(star);
            bytes.emplace_back();
            if (noFolder) {
                // Its "/" may be skipped: no byte every match ends with.
                addByte('/');
                m_literalEnd.clear();
                ++i;
            }
        } else if (c == '?') {
            std::array<bool, 256> takes;
            takes.fill(true);
            takes['/'] = false;
            addBytes(takes);
            m_literalEnd.clear();
            ++i;
        } else if (c == '[') {
            const Bracket bracket = ReadBracket(glob, i);
            addBytes(bracket.takes);
            m_literalEnd.clear();
            // A bracket with a problem drops the rest of the glob, which is why the glob must pass
            // GlobProblem first.
            i = bracket.problem.empty() ? bracket.end + 1 : n;
        } else if (c == '\\' && i + 1 < n) {
            addByte(static_cast<unsigned char>(glob[i + 1]));
            i += 2;
        } else {
            addByte(c);
            ++i;
        }
    }
    Build(steps, bytes);
}

void CPathGlob::Build(const std::vector<Step>& steps, const std::vector<std::array<bool, 256>>& bytes)
{
    m_accept = steps.size();
    // One extra bit holds the accept state: 63 steps fit in 1 word, and 64 steps need 2.
    m_words = m_accept / kWordBits + 1;
    const auto set = [&](std::vector<Word>& states, std::size_t state) {
        states[state / kWordBits] |= Word{1} << (state % kWordBits);
    };
    for (std::vector<Word>* states : {&m_staysOnSlash, &m_staysOnOther, &m_skipsOne, &m_skipsThree, &m_start})
        states->assign(m_words, 0);
    for (std::size_t state = 0; state < steps.size(); ++state) {
        switch (steps[state]) {
        case Step::byte:
            // The "/" of a "**/" that stands for no folder is skipped.
            if (state < 2 || steps[state - 2] != Step::noFolderOr)
                ++m_fewestBytes;
            continue;
        case Step::noFolderOr:
            set(m_skipsOne, state);
            set(m_skipsThree, state);
            break;
        case Step::anyStar:
            set(m_staysOnSlash, state);
            [[fallthrough]];
        case Step::nameStar:
            set(m_staysOnOther, state);
            set(m_skipsOne, state);
            break;
        }
    }
    // The states that take each byte; bytes alike share one set of them.
    std::vector<Word> takes(m_words);
    for (unsigned b = 0; b < 256; ++b) {
        std::fill(takes.begin(), takes.end(), 0);
        for (std::size_t state = 0; state < steps.size(); ++state)
            if (steps[state] == Step::byte && bytes[state][b])
                set(takes, state);
        std::size_t cls = 0;
        const std::size_t classes = m_takes.size() / m_words;
        while (cls < classes && !std::equal(takes.begin(), takes.end(), m_takes.begin() + cls * m_words))
            ++cls;
        if (cls == classes)
            m_takes.insert(m_takes.end(), takes.begin(), takes.end());
        m_classOf[b] = static_cast<std::uint8_t>(cls);
    }
    set(m_start, 0);
    // The start set already holds the states a leading star or fork reaches, so Matches need not
    // close it first.
    Close(m_start.data());
}

// A bit reached in this pass is only followed in a later pass, since one and three were read
// before the update. The loop therefore repeats until nothing grows. The carries move bits across
// words: a state 63 that skips one sets bit 0 of the next word.
void CPathGlob::Close(Word* states) const
{
    for (bool grew = true; grew;) {
        grew = false;
        Word carryOne = 0;
        Word carryThree = 0;
        for (std::size_t w = 0; w < m_words; ++w) {
            const Word one = states[w] & m_skipsOne[w];
            const Word three = states[w] & m_skipsThree[w];
            const Word reached = (one << 1) | carryOne | (three << 3) | carryThree;
            carryOne = one >> (kWordBits - 1);
            carryThree = three >> (kWordBits - 3);
            if (reached & ~states[w]) {
                states[w] |= reached;
                grew = true;
            }
        }
    }
}

bool CPathGlob::Matches(std::string_view text) const
{
    // These are quick rejects before any state is moved: too short, or a missing literal tail.
    if (m_words == 0 || text.size() < m_fewestBytes || !text.ends_with(m_literalEnd))
        return false;
    constexpr std::size_t kWordsOnStack = 8;
    std::array<Word, 2 * kWordsOnStack> onStack;
    std::vector<Word> large;
    Word* current = onStack.data();
    // Two sets of up to 8 words, or 512 states, fit on the stack. Longer patterns use the heap.
    if (m_words > kWordsOnStack) {
        large.resize(2 * m_words);
        current = large.data();
    }
    Word* next = current + m_words;
    std::copy(m_start.begin(), m_start.end(), current);
    for (std::size_t at = 0; at < text.size();) {
        const auto c = static_cast<unsigned char>(text[at++]);
        const Word* takes = &m_takes[m_classOf[c] * m_words];
        const Word* stays = c == '/' ? m_staysOnSlash.data() : m_staysOnOther.data();
        Word carry = 0;
        Word took = 0;
        Word any = 0;
        for (std::size_t w = 0; w < m_words; ++w) {
            const Word taken = current[w] & takes[w];
            // A state whose step takes the byte moves one up, with a carry into the next word. A
            // star's state keeps its own bit.
            next[w] = (taken << 1) | carry | (current[w] & stays[w]);
            carry = taken >> (kWordBits - 1);
            took |= taken;
            any |= next[w];
        }
        // With no live state, no later byte can revive one.
        if (any == 0)
            return false;
        Close(next);
        // A byte that only the stars took and that left the states as they
        // were: so does every byte up to the next that a state takes, or a
        // "/", where a "*" ends. Those are passed over at a look each, as
        // the "*" of "*.htm" waits for its ".".
        if (took == 0 && std::equal(current, current + m_words, next)) {
            while (at < text.size() && text[at] != '/' && !Takes(current, static_cast<unsigned char>(text[at])))
                ++at;
        } else {
            std::swap(current, next);
        }
    }
    // The path matches when the state past the last step is live after the last byte.
    return (current[m_accept / kWordBits] >> (m_accept % kWordBits)) & 1;
}

bool CPathGlob::Takes(const Word* states, unsigned char c) const
{
    const Word* takes = &m_takes[m_classOf[c] * m_words];
    for (std::size_t w = 0; w < m_words; ++w)
        if (states[w] & takes[w])
            return true;
    return false;
}

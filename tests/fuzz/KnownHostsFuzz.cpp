// Feeds arbitrary bytes to the known_hosts reader: the first line is the
// name to look up, the second the key in base64, the rest the file.
// Looking up must neither crash nor hang; both lookups must agree, and say
// where a change comes from exactly when there is one; a revoked key is
// never known; a missing file must count as empty, and a file split in two
// as the whole; and the line that records the key for the name, once
// appended, must make the key known, unless a line revokes it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "framework/net/KnownHosts.h"
#include "tests/fuzz/FuzzScratch.h"

namespace {

const std::string& Folder()
{
    return FuzzScratchFolder("known-hosts");
}

void Write(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string_view TakeLine(std::string_view& input)
{
    const std::size_t end = input.find('\n');
    const std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// The type a key in wire form names first.
std::string TypeOf(const std::string& key)
{
    if (key.size() < 4)
        return {};
    std::uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
        length = length << 8 | static_cast<unsigned char>(key[static_cast<std::size_t>(i)]);
    return length > key.size() - 4 ? std::string() : key.substr(4, length);
}

bool HasSpace(const std::string& text)
{
    return text.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

// A name that a line of its own lists, and nothing else: no list, no
// negation, no comment, no marker, no hash.
bool IsPlainName(const std::string& name)
{
    return !name.empty() && !HasSpace(name) && name.find(',') == std::string::npos &&
           name.find_first_of("#@!") != 0 && name.rfind("|1|", 0) != 0;
}

std::vector<std::string> Fields(std::string_view line)
{
    std::istringstream in{std::string(line)};
    std::vector<std::string> fields;
    for (std::string field; in >> field;)
        fields.push_back(field);
    return fields;
}

// The line that "file:number" names, split in fields; nothing when it
// names no line of the file.
std::vector<std::string> FieldsAt(const std::string& at, const std::string& file, const std::string& text)
{
    if (at.rfind(file + ":", 0) != 0)
        return {};
    const std::string number = at.substr(file.size() + 1);
    if (number.empty() || number.size() > 9 || number.find_first_not_of("0123456789") != std::string::npos ||
        number.front() == '0')
        return {};
    std::string_view rest = text;
    for (long i = std::stol(number); i > 1 && !rest.empty(); --i)
        TakeLine(rest);
    if (rest.empty())
        return {};
    return Fields(TakeLine(rest));
}

// "@revoked patterns type base64", of a key of that type.
bool Revokes(const std::vector<std::string>& fields, const std::string& key)
{
    return fields.size() >= 4 && fields[0] == "@revoked" && HostKeyFromBase64(fields[3]) == key &&
           TypeOf(key) == fields[2];
}

bool IsRevoked(std::string_view text, const std::string& key)
{
    while (!text.empty())
        if (Revokes(Fields(TakeLine(text)), key))
            return true;
    return false;
}

// The line a change comes from revokes the key or knows another of its
// type.
bool IsWhereItChanged(const std::vector<std::string>& fields, const std::string& key)
{
    if (Revokes(fields, key))
        return true;
    if (fields.size() < 3 || fields[0].front() == '@' || fields[1] != TypeOf(key))
        return false;
    const std::string known = HostKeyFromBase64(fields[2]);
    return known != key && TypeOf(known) == fields[1];
}

void Check(const HostKeyLookup& lookup, const std::string& file, const std::string& text, const std::string& key)
{
    if (IsRevoked(text, key))
        Require(lookup.match == HostKeyMatch::changed, "a revoked key is never known");
    if (lookup.match == HostKeyMatch::changed)
        Require(IsWhereItChanged(FieldsAt(lookup.changedAt, file, text), key),
                "a change names the line that revokes the key or knows another of its type");
    else
        Require(lookup.changedAt.empty(), "no change, no line it comes from");
    if (lookup.match != HostKeyMatch::unknown)
        Require(lookup.otherTypes.empty() && lookup.otherTypesAt.empty(), "other types for an unknown key only");
    Require(lookup.otherTypes.empty() == lookup.otherTypesAt.empty(), "other types come with where they are");
    for (std::size_t i = 0; i < lookup.otherTypes.size(); ++i) {
        Require(!lookup.otherTypes[i].empty() && lookup.otherTypes[i] != TypeOf(key),
                "the other types are types, and other than the key's");
        for (std::size_t j = 0; j < i; ++j)
            Require(lookup.otherTypes[i] != lookup.otherTypes[j], "each other type once");
    }
}

bool SameAnswer(const HostKeyLookup& a, const HostKeyLookup& b)
{
    return a.match == b.match && a.otherTypes == b.otherTypes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::string name(TakeLine(input));
    const std::string key = HostKeyFromBase64(std::string(TakeLine(input)));
    const std::string text(input);
    const std::string file = Folder() + "/known_hosts";
    Write(file, text);

    const HostKeyLookup lookup = LookUpHostKey({file}, name, key);
    Require(MatchHostKey({file}, name, key) == lookup.match, "both lookups agree");
    Check(lookup, file, text, key);

    const HostKeyLookup afterMissing = LookUpHostKey({Folder() + "/missing", file}, name, key);
    Require(SameAnswer(afterMissing, lookup) && afterMissing.changedAt == lookup.changedAt &&
                afterMissing.otherTypesAt == lookup.otherTypesAt,
            "a missing file counts as empty");

    // The file in two, split after its middle line's end.
    const std::size_t split = text.find('\n', text.size() / 2);
    const std::size_t firstSize = split == std::string::npos ? text.size() : split + 1;
    const std::string first = Folder() + "/first", second = Folder() + "/second";
    Write(first, std::string_view(text).substr(0, firstSize));
    Write(second, std::string_view(text).substr(firstSize));
    Require(SameAnswer(LookUpHostKey({first, second}, name, key), lookup), "two files count as one after the other");

    const std::string type = TypeOf(key);
    if (!IsPlainName(name) || type.empty() || HasSpace(type))
        return 0;
    AppendKnownHost(file, KnownHostsLine(name, key));
    std::ifstream in(file, std::ios::binary);
    const std::string appended{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const HostKeyLookup after = LookUpHostKey({file}, name, key);
    Check(after, file, appended, key);
    Require(after.match == (IsRevoked(appended, key) ? HostKeyMatch::changed : HostKeyMatch::known),
            "the line appended for the key makes it known, unless a line revokes it");
    return 0;
}

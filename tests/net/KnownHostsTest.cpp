#include <chrono>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string_view>
#include <vector>

#include "framework/net/KnownHosts.h"
#include "tests/support/TestFiles.h"

namespace {

// A key in SSH wire form: its type as a string, then the key's bytes.
std::string WireKey(const std::string& type, char fill)
{
    std::string key;
    for (int shift : {24, 16, 8, 0})
        key += static_cast<char>((type.size() >> shift) & 0xFF);
    key += type;
    key += std::string(4, '\0') + static_cast<char>(32) + std::string(32, fill);
    return key;
}

std::string Output(const std::string& command)
{
    std::string bytes;
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[512];
    for (std::size_t n; pipe && (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        bytes.append(buffer, n);
    if (pipe)
        ::pclose(pipe);
    return bytes;
}

const std::string kEd = WireKey("ssh-ed25519", 'a');
const std::string kOtherEd = WireKey("ssh-ed25519", 'b');
const std::string kEcdsa = WireKey("ecdsa-sha2-nistp256", 'c');

TEST(KnownHostsTest, NamesTheServerAsOpenSshDoes)
{
    EXPECT_EQ(KnownHostsName("example.net", 22), "example.net");
    EXPECT_EQ(KnownHostsName("example.net", 2222), "[example.net]:2222");
    EXPECT_EQ(KnownHostsName("[::1]", 22), "::1");
    EXPECT_EQ(KnownHostsName("[::1]", 2222), "[::1]:2222");
}

TEST(KnownHostsTest, MatchesLinesAsOpenSshDoes)
{
    const std::string ed = " " + KnownHostsLine("x", kEd).substr(2);
    const std::string otherEd = " " + KnownHostsLine("x", kOtherEd).substr(2);
    const std::string ecdsa = " " + KnownHostsLine("x", kEcdsa).substr(2);
    const struct {
        const char* what;
        std::string lines;
        std::string name;
        HostKeyMatch match;
    } cases[] = {
        {"the host's key", "example.net" + ed, "example.net", HostKeyMatch::known},
        {"in any letter case", "Example.NET" + ed, "example.net", HostKeyMatch::known},
        {"one of a list", "other.net,example.net,192.0.2.1" + ed, "example.net", HostKeyMatch::known},
        {"a wildcard", "*.example.net" + ed, "www.example.net", HostKeyMatch::known},
        {"a one-character wildcard", "www?.example.net" + ed, "www1.example.net", HostKeyMatch::known},
        {"a negated name", "!bad.example.net,*.example.net" + ed, "bad.example.net", HostKeyMatch::unknown},
        {"another port", "[example.net]:2222" + ed, "[example.net]:2222", HostKeyMatch::known},
        {"the default port only", "example.net" + ed, "[example.net]:2222", HostKeyMatch::unknown},
        {"no such host", "other.net" + ed, "example.net", HostKeyMatch::unknown},
        {"another key of the type", "example.net" + otherEd, "example.net", HostKeyMatch::changed},
        {"a key of another type only", "example.net" + ecdsa, "example.net", HostKeyMatch::unknown},
        {"the key among others", "example.net" + otherEd + "\nexample.net" + ed, "example.net", HostKeyMatch::known},
        {"revoked", "example.net" + ed + "\n@revoked *" + ed, "example.net", HostKeyMatch::changed},
        {"an authority's key", "@cert-authority example.net" + ed, "example.net", HostKeyMatch::unknown},
        {"comments, blanks and damage", "# example.net" + ed + "\n\n   \nexample.net ssh-ed25519\ngarbage\n",
         "example.net", HostKeyMatch::unknown},
        {"a comment after the key", "example.net" + ed + " me@laptop", "example.net", HostKeyMatch::known},
        {"a key that is not base64", "example.net ssh-ed25519 !!!", "example.net", HostKeyMatch::unknown},
    };
    const std::string file = MakeTempFolder() + "/known_hosts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.lines + "\n");
        EXPECT_EQ(MatchHostKey({file}, c.name, kEd), c.match);
    }
}

// Every way a pattern can match, tried one after the other: slow, and
// plainly right.
bool MatchesSomeWay(std::string_view pattern, std::string_view name)
{
    if (pattern.empty())
        return name.empty();
    if (pattern.front() == '*')
        return MatchesSomeWay(pattern.substr(1), name) || (!name.empty() && MatchesSomeWay(pattern, name.substr(1)));
    return !name.empty() && (pattern.front() == '?' || pattern.front() == name.front()) &&
           MatchesSomeWay(pattern.substr(1), name.substr(1));
}

// Every pattern of up to four of "a", "b", "*" and "?" against every name
// of up to five of "a" and "b"; then a line whose "*" could be tried in
// billions of ways, answered at once.
TEST(KnownHostsTest, WildcardsMatchAsTryingEveryWayWouldButQuickly)
{
    const std::string file = MakeTempFolder() + "/known_hosts";
    const std::string ed = " " + KnownHostsLine("x", kEd).substr(2) + "\n";
    std::vector<std::string> patterns{""}, names{""};
    for (std::size_t i = 0; i < patterns.size(); ++i)
        if (patterns[i].size() < 4)
            for (const char c : {'a', 'b', '*', '?'})
                patterns.push_back(patterns[i] + c);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i].size() < 5)
            for (const char c : {'a', 'b'})
                names.push_back(names[i] + c);
    for (std::size_t i = 1; i < patterns.size(); ++i) {
        WriteFile(file, patterns[i] + ed);
        for (const std::string& name : names)
            EXPECT_EQ(MatchHostKey({file}, name, kEd) == HostKeyMatch::known, MatchesSomeWay(patterns[i], name))
                << "\"" << patterns[i] << "\" and \"" << name << "\"";
    }

    std::string pattern;
    for (int i = 0; i < 9; ++i)
        pattern += "*a";
    WriteFile(file, pattern + "*b" + ed);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(MatchHostKey({file}, std::string(40, 'a'), kEd), HostKeyMatch::unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST(KnownHostsTest, LooksInEveryFileAndAMissingOneIsEmpty)
{
    const std::string folder = MakeTempFolder();
    WriteFile(folder + "/second", KnownHostsLine("example.net", kEd) + "\n");
    EXPECT_EQ(MatchHostKey({folder + "/missing", folder + "/second"}, "example.net", kEd), HostKeyMatch::known);
    WriteFile(folder + "/first", KnownHostsLine("example.net", kOtherEd) + "\n");
    EXPECT_EQ(MatchHostKey({folder + "/first", folder + "/second"}, "example.net", kEd), HostKeyMatch::known);
    EXPECT_EQ(MatchHostKey({folder + "/missing"}, "example.net", kEd), HostKeyMatch::unknown);
}

// Keys and salts come padded or not; what is not base64 is no key, also
// where OpenSSL's decoder would let it pass (white space at either end, an
// "=" inside). Lines carry the padding, fingerprints go without.
TEST(KnownHostsTest, ReadsAndWritesBase64AsOpenSshDoes)
{
    using namespace std::string_literals;
    const struct {
        std::string text;
        std::string bytes; // empty: refused
    } decoded[] = {
        {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QUI", "AB"}, {"QQ==", "A"}, {"QQ", "A"}, {"QUJDRA==", "ABCD"},
        {"+/+/", "\xFB\xFF\xBF"}, {"", ""},
        {"!!!", ""}, {"QU JD", ""}, {" QUJD", ""}, {"QUJD\n", ""}, {"QUJD\r", ""}, {"-QUJD", ""},
        {"Q=JD", ""}, {"QQ==QUJD", ""}, {"QUJD\0"s, ""}, {"QUJ\xC3\xA4", ""},
    };
    for (const auto& c : decoded)
        EXPECT_EQ(HostKeyFromBase64(c.text), c.bytes) << c.text;

    const auto encoded = [](const std::string& key) {
        const std::string line = KnownHostsLine("h", key);
        return line.substr(line.rfind(' ') + 1);
    };
    EXPECT_EQ(encoded("ABC"), "QUJD");
    EXPECT_EQ(encoded("AB"), "QUI=");
    EXPECT_EQ(encoded("ABCD"), "QUJDRA==");
    EXPECT_EQ(encoded("\xFB\xFF\xBF"), "+/+/");
    // The SHA-256 of nothing: 32 bytes, one "=" of padding left off.
    EXPECT_EQ(HostKeyFingerprint(""), "SHA256:47DEQpj8HBSa+/TImW+5JCeuQeRkm5NMpJWZG3hSuFU");
    for (const std::string& key : {kEd, kOtherEd, kEcdsa})
        EXPECT_EQ(HostKeyFromBase64(encoded(key)), key);
}

// What OpenSSH's own tools write and read: the fingerprint that
// ssh-keygen -l shows, lines as ssh-keyscan writes them, hashed names as
// ssh-keygen -H makes them.
TEST(KnownHostsTest, AgreesWithOpenSshsTools)
{
    const std::string folder = MakeTempFolder();
    ASSERT_EQ(std::system(("ssh-keygen -q -t ed25519 -N '' -C '' -f " + folder + "/key").c_str()), 0);
    std::string encoded = ReadFile(folder + "/key.pub"); // "ssh-ed25519 AAAA...\n"
    encoded = encoded.substr(encoded.find(' ') + 1);
    encoded = encoded.substr(0, encoded.find_first_of(" \n"));
    const std::string key = Output("echo " + encoded + " | base64 -d");
    ASSERT_EQ(key.substr(4, 11), "ssh-ed25519");

    const std::string line = KnownHostsLine("[host.example]:2222", key);
    EXPECT_EQ(line, "[host.example]:2222 ssh-ed25519 " + encoded);
    WriteFile(folder + "/known_hosts", line + "\n");
    const std::string listed = Output("ssh-keygen -lf " + folder + "/known_hosts");
    EXPECT_NE(listed.find(" " + HostKeyFingerprint(key) + " "), std::string::npos) << listed;

    ASSERT_EQ(std::system(("ssh-keygen -q -H -f " + folder + "/known_hosts >/dev/null 2>&1").c_str()), 0);
    ASSERT_EQ(ReadFile(folder + "/known_hosts").rfind("|1|", 0), 0u);
    EXPECT_EQ(MatchHostKey({folder + "/known_hosts"}, "[host.example]:2222", key), HostKeyMatch::known);
    EXPECT_EQ(MatchHostKey({folder + "/known_hosts"}, "[host.example]:2222", kEd), HostKeyMatch::changed);
    EXPECT_EQ(MatchHostKey({folder + "/known_hosts"}, "host.example", key), HostKeyMatch::unknown);
}

TEST(KnownHostsTest, AppendingCreatesAPrivateFileAndKeepsWhatItHolds)
{
    const std::string file = MakeTempFolder() + "/new/folder/known_hosts";
    AppendKnownHost(file, KnownHostsLine("a.example", kEd));
    AppendKnownHost(file, KnownHostsLine("b.example", kEcdsa));
    EXPECT_EQ(ReadFile(file), KnownHostsLine("a.example", kEd) + "\n" + KnownHostsLine("b.example", kEcdsa) + "\n");
    EXPECT_EQ(std::filesystem::status(file).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(MatchHostKey({file}, "b.example", kEcdsa), HostKeyMatch::known);
}

// A file whose last line has lost its end, as an editor may leave it: the
// appended line starts a line of its own, and the line before still counts.
TEST(KnownHostsTest, AppendingStartsALineOfItsOwn)
{
    const std::string a = KnownHostsLine("a.example", kEd);
    const std::string b = KnownHostsLine("b.example", kEcdsa);
    const struct {
        const char* what;
        std::string before;
        std::string after;
    } cases[] = {
        {"empty", "", b + "\n"},
        {"ending its last line", a + "\n", a + "\n" + b + "\n"},
        {"ending it as Windows does", a + "\r\n", a + "\r\n" + b + "\n"},
        {"without the end of its last line", a, a + "\n" + b + "\n"},
        {"with a blank last line unended", a + "\n  ", a + "\n  \n" + b + "\n"},
    };
    const std::string file = MakeTempFolder() + "/known_hosts";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteFile(file, c.before);
        AppendKnownHost(file, b);
        EXPECT_EQ(ReadFile(file), c.after);
        EXPECT_EQ(MatchHostKey({file}, "b.example", kEcdsa), HostKeyMatch::known);
        if (!c.before.empty()) {
            EXPECT_EQ(MatchHostKey({file}, "a.example", kEd), HostKeyMatch::known);
        }
    }
}

} // namespace

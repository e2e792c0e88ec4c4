#include <gtest/gtest.h>

#include "framework/net/HostField.h"
#include "framework/net/InternetErrors.h"
#include "framework/net/InternetException.h"

namespace {

constexpr Protocol ftp = Protocol::ftp;
constexpr Protocol ftps = Protocol::ftps;
constexpr Protocol sftp = Protocol::sftp;

TEST(HostFieldTest, ReadsHostsWithAndWithoutPortAndScheme)
{
    const struct {
        std::string field;
        ServerAddress address;
    } cases[] = {
        {"ftp.example.com", {ftp, "ftp.example.com", 21}},
        {"ftp.example.com:2121", {ftp, "ftp.example.com", 2121}},
        {"localhost:1", {ftp, "localhost", 1}},
        {"127.0.0.1", {ftp, "127.0.0.1", 21}},
        {"127.0.0.1:65535", {ftp, "127.0.0.1", 65535}},
        {"my_host-1.example.", {ftp, "my_host-1.example.", 21}},
        {"[::1]", {ftp, "[::1]", 21}},
        {"[::1]:2121", {ftp, "[::1]", 2121}},
        {"[2001:db8::7]:021", {ftp, "[2001:db8::7]", 21}},
        {"[::ffff:127.0.0.1]:2121", {ftp, "[::ffff:127.0.0.1]", 2121}},
        {"ftp://ftp.example.com", {ftp, "ftp.example.com", 21}},
        {"FTP://ftp.example.com:2121/", {ftp, "ftp.example.com", 2121}},
        {"ftps://ftp.example.com", {ftps, "ftp.example.com", 21}},
        {"ftps://[::1]:990", {ftps, "[::1]", 990}},
        {"Ftps://host/", {ftps, "host", 21}},
        {"ftpes://ftp.example.com", {ftps, "ftp.example.com", 21}},
        {"FTPES://ftp.example.com:990", {ftps, "ftp.example.com", 990}},
        {"sftp://ssh.example.com", {sftp, "ssh.example.com", 22}},
        {"sftp://127.0.0.1:2222", {sftp, "127.0.0.1", 2222}},
        {"SFTP://[::1]", {sftp, "[::1]", 22}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ParseHostField(c.field), c.address) << c.field;
}

TEST(HostFieldTest, FtpsOnPort990IsImplicitTls)
{
    EXPECT_TRUE(ParseHostField("ftps://ftp.example.com:990").ImplicitTls());
    EXPECT_TRUE(ParseHostField("ftpes://[::1]:990/").ImplicitTls());
    EXPECT_FALSE(ParseHostField("ftps://ftp.example.com").ImplicitTls());
    EXPECT_FALSE(ParseHostField("ftps://ftp.example.com:9900").ImplicitTls());
    // Plain FTP is what the user asked for, whatever the port.
    EXPECT_FALSE(ParseHostField("ftp.example.com:990").ImplicitTls());
    EXPECT_FALSE(ParseHostField("ftp://ftp.example.com:990").ImplicitTls());
}

TEST(HostFieldTest, KeysNameProtocolHostAndPortWithoutASlash)
{
    EXPECT_EQ(ParseHostField("example.net").Key(), "ftp:example.net:21");
    EXPECT_EQ(ParseHostField("ftp://example.net:21/").Key(), "ftp:example.net:21");
    EXPECT_EQ(ParseHostField("ftps://[::1]:2121").Key(), "ftps:[::1]:2121");
    EXPECT_EQ(ParseHostField("sftp://example.net").Key(), "sftp:example.net:22");
}

TEST(HostFieldTest, RefusesWhatIsNotAHost)
{
    const std::string cases[] = {
        "",
        ":2121",
        "host:",
        "host:0",
        "host:65536",
        "host:100000",
        "host:21x",
        "host:+21",
        "host:21:22",
        "::1",
        "::1:2121",
        "[::1",
        "[::1]x",
        "[::1]:",
        "[]",
        "[example.com]",
        "[::1%25lo]",
        "host/dir",
        "ftp:/host",
        "ftp:host",
        "ftp://",
        "ftp:///",
        "ftp://host//",
        "ftp://host/dir",
        "ftp://user@host",
        "ftp://user:password@host",
        "ftps://host:0",
        "sftp://host:",
        "sftp://[::1",
        "http://host",
        "https://host",
        "scp://host",
        "://host",
        " ftp://host",
        "ftp:// host",
        "ftp://ftp://host",
        "user@host",
        "user:password@host",
        "host?x",
        "host#x",
        "host;type=a",
        "h%6Fst",
        "ho st",
        " host",
        "host ",
        "host\t",
        "host\r\n",
        std::string("ho\0st", 5),
        "h\xc3\xb6st",
    };
    for (const std::string& field : cases) {
        try {
            ParseHostField(field);
            ADD_FAILURE() << "accepted \"" << field << "\"";
        } catch (const CInternetException& e) {
            EXPECT_EQ(e.m_dwError, ERROR_INTERNET_INVALID_URL) << field;
        }
    }
}

} // namespace

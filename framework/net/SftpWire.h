#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The SFTP protocol, version 3 (draft-ietf-secsh-filexfer-02), as OpenSSH
// speaks it: the packets a client sends and the replies it reads.
namespace sftp {

enum PacketType : std::uint8_t {
    kInit = 1,
    kVersion = 2,
    kOpen = 3,
    kClose = 4,
    kWrite = 6,
    kFstat = 8,
    kFsetstat = 10,
    kOpendir = 11,
    kReaddir = 12,
    kRemove = 13,
    kMkdir = 14,
    kStat = 17,
    kRename = 18,
    kStatus = 101,
    kHandle = 102,
    kName = 104,
    kAttrs = 105,
    kExtended = 200,
};

enum OpenFlags : std::uint32_t {
    kOpenWrite = 0x02,
    kOpenCreate = 0x08,
    kOpenTruncate = 0x10,
};

// Which attributes an attributes record holds.
constexpr std::uint32_t kAttributeSize = 0x01;
constexpr std::uint32_t kAttributeOwners = 0x02;
constexpr std::uint32_t kAttributePermissions = 0x04;
constexpr std::uint32_t kAttributeTimes = 0x08;
constexpr std::uint32_t kAttributeExtended = 0x80000000;

// What an attributes record tells of a file.
struct Attributes {
    std::optional<std::uint64_t> size;
    std::optional<std::uint32_t> permissions; // the mode: type and permission bits
    std::optional<std::uint32_t> modified;    // seconds since 1970
};

enum StatusCode : std::uint32_t {
    kOk = 0,
    kEndOfFile = 1,
    kNoSuchFile = 2,
    kPermissionDenied = 3,
    kOpUnsupported = 8,
};

// The name of OpenSSH's rename that replaces the target at once.
constexpr std::string_view kPosixRename = "posix-rename@openssh.com";

// A packet under construction: type, then the fields as they are added;
// Finish() puts the length in front.
class PacketWriter {
public:
    explicit PacketWriter(PacketType type);
    PacketWriter& U32(std::uint32_t value);
    PacketWriter& U64(std::uint64_t value);
    PacketWriter& String(std::string_view bytes);
    // Attributes with nothing in them.
    PacketWriter& NoAttributes() { return U32(0); }
    // Attributes that give the permission bits alone.
    PacketWriter& PermissionsOnly(std::uint32_t mode) { return U32(kAttributePermissions).U32(mode); }
    std::string Finish();

private:
    std::string m_bytes;
};

// Reads the fields of a packet's body in order; any read past its end
// makes it Bad() and yields zeros and empty strings.
class PacketReader {
public:
    explicit PacketReader(std::string_view body) : m_rest(body) {}
    std::uint8_t U8();
    std::uint32_t U32();
    std::uint64_t U64();
    std::string String();
    Attributes ReadAttributes();
    bool AtEnd() const { return m_rest.empty(); }
    bool Bad() const { return m_bad; }

private:
    std::string_view Take(std::size_t size);

    std::string_view m_rest;
    bool m_bad = false;
};

// The length of the packet at the start of `bytes`, once its four length
// bytes are there.
std::optional<std::uint32_t> PacketLength(std::string_view bytes);

} // namespace sftp

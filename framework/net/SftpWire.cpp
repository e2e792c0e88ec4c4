/*
 * Encodes and decodes SFTP packet fields in big-endian byte order. PacketWriter reserves four
 * bytes, appends the type byte and the fields, and writes the length into those reserved bytes
 * last. PacketReader consumes a body from the front; after any short read it stays bad and yields
 * zeros and empty strings. PacketLength reads the length prefix once four bytes are buffered, so a
 * caller can tell how many more bytes the packet needs.
 */
#include "framework/net/SftpWire.h"

namespace sftp {

namespace {

// Writes the most significant byte first; each char cast keeps only the low eight bits of its
// shift, so 0x01020304 becomes the bytes 01 02 03 04.
void PutU32(std::string& to, std::uint32_t value)
{
    to += static_cast<char>(value >> 24);
    to += static_cast<char>(value >> 16);
    to += static_cast<char>(value >> 8);
    to += static_cast<char>(value);
}

// Needs at least four bytes, which callers ensure through Take or a size test. Each byte goes
// through unsigned char first so that a byte above 0x7F is not sign-extended into the high bits.
std::uint32_t GetU32(std::string_view bytes)
{
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[0])) << 24 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[1])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[2])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[3]));
}

} // namespace

// The four zero bytes hold the place of the length that Finish writes.
PacketWriter::PacketWriter(PacketType type) : m_bytes(4, '\0')
{
    m_bytes += static_cast<char>(type);
}

PacketWriter& PacketWriter::U32(std::uint32_t value)
{
    PutU32(m_bytes, value);
    return *this;
}

PacketWriter& PacketWriter::U64(std::uint64_t value)
{
    PutU32(m_bytes, static_cast<std::uint32_t>(value >> 32));
    PutU32(m_bytes, static_cast<std::uint32_t>(value));
    return *this;
}

PacketWriter& PacketWriter::String(std::string_view bytes)
{
    PutU32(m_bytes, static_cast<std::uint32_t>(bytes.size()));
    m_bytes.append(bytes);
    return *this;
}

std::string PacketWriter::Finish()
{
    std::string length;
    // The length leaves out the four length bytes themselves: a type byte plus one U32 gives 5.
    PutU32(length, static_cast<std::uint32_t>(m_bytes.size() - 4));
    m_bytes.replace(0, 4, length);
    // The buffer is moved out, so each writer is finished once.
    return std::move(m_bytes);
}

std::string_view PacketReader::Take(std::size_t size)
{
    // Once bad, every later read fails too, so a caller can check Bad() once after reading all of
    // the fields.
    if (m_bad || m_rest.size() < size) {
        m_bad = true;
        return {};
    }
    const std::string_view taken = m_rest.substr(0, size);
    m_rest.remove_prefix(size);
    return taken;
}

std::uint8_t PacketReader::U8()
{
    const std::string_view byte = Take(1);
    return byte.empty() ? 0 : static_cast<std::uint8_t>(byte[0]);
}

std::uint32_t PacketReader::U32()
{
    const std::string_view bytes = Take(4);
    return bytes.empty() ? 0 : GetU32(bytes);
}

std::uint64_t PacketReader::U64()
{
    // The high half is read in its own statement so that it is taken before the low half.
    const std::uint64_t high = U32();
    return high << 32 | U32();
}

std::string PacketReader::String()
{
    // A size larger than what remains makes Take fail, which leaves the string empty and the
    // reader bad.
    const std::uint32_t size = U32();
    return std::string(Take(size));
}

Attributes PacketReader::ReadAttributes()
{
    Attributes attributes;
    // Fields come in flag-bit order; owners, access time and extended pairs are read and dropped
    // so that the reader stays aligned on what follows.
    const std::uint32_t flags = U32();
    if (flags & kAttributeSize)
        attributes.size = U64();
    if (flags & kAttributeOwners) {
        U32();
        U32();
    }
    if (flags & kAttributePermissions)
        attributes.permissions = U32();
    if (flags & kAttributeTimes) {
        U32(); // accessed
        attributes.modified = U32();
    }
    if (flags & kAttributeExtended)
        for (std::uint32_t count = U32(); count > 0 && !Bad(); --count) {
            String();
            String();
        }
    return attributes;
}

std::optional<std::uint32_t> PacketLength(std::string_view bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    return GetU32(bytes);
}

} // namespace sftp

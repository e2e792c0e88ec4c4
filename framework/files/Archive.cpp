/*
 * Reads and writes a little-endian binary stream through a buffer over a CFile, with counts and
 * text lengths stored in a short form that grows behind marker values. Writes fill the buffer and
 * pass a full buffer to the file; whatever remains is written only by Flush, so a writer must call
 * it last. Reads refill the buffer as it empties and check every request against the bytes left in
 * the file, measured once at construction. Text is stored either as 8-bit bytes or, behind a
 * marker, as UTF-16LE, which is converted to UTF-8 on reading.
 */
#include "framework/files/Archive.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "framework/files/File.h"
#include "framework/files/TextConversion.h"

// A file read whole needs no larger a buffer than itself: a run of small
// files would otherwise clear a large one for each.
CArchive::CArchive(CFile& file, Mode mode, std::size_t bufferSize) : m_file(file), m_mode(mode)
{
    if (mode == load) {
        m_bytesLeft = file.GetLength();
        const std::uint64_t largest = std::max<std::size_t>(bufferSize, 1);
        // The buffer is clamped between 1 and the requested size: a 300-byte file with 64 KiB
        // asked for gets 300 bytes, and an empty file gets 1.
        bufferSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(m_bytesLeft, 1, largest));
    }
    m_buffer.resize(bufferSize);
}

void CArchive::WriteBytes(const void* data, std::size_t size)
{
    const auto* in = static_cast<const char*>(data);
    while (size > 0) {
        // The buffer is flushed only when full and before copying, so the last partial buffer
        // waits for Flush.
        if (m_end == m_buffer.size())
            Flush();
        std::size_t n = std::min(size, m_buffer.size() - m_end);
        std::memcpy(m_buffer.data() + m_end, in, n);
        m_end += n;
        in += n;
        size -= n;
    }
}

void CArchive::WriteU8(std::uint8_t value) { WriteBytes(&value, 1); }

void CArchive::WriteU16(std::uint16_t value)
{
    WriteBytes(LittleEndianBytes(value).data(), sizeof value);
}

void CArchive::WriteU32(std::uint32_t value)
{
    WriteBytes(LittleEndianBytes(value).data(), sizeof value);
}

void CArchive::WriteCount(std::uint32_t count)
{
    // Below 0xFFFF a count takes two bytes; otherwise it takes FF FF and four more. For example,
    // 70000 becomes FF FF 70 11 01 00.
    if (count < 0xFFFF) {
        WriteU16(static_cast<std::uint16_t>(count));
    } else {
        WriteU16(0xFFFF);
        WriteU32(count);
    }
}

void CArchive::WriteCountedText(std::string_view text)
{
    if (text.size() > std::numeric_limits<std::uint32_t>::max())
        throw CArchiveException("text too long to store");
    const auto length = static_cast<std::uint32_t>(text.size());
    // The length takes one byte below 255, FF and two bytes below 65534, and FF FF FF and four
    // bytes beyond. 300 becomes FF 2C 01. The value FFFE never follows FF here, because a reader
    // takes it as the wide marker.
    if (length < 0xFF) {
        WriteU8(static_cast<std::uint8_t>(length));
    } else if (length < 0xFFFE) {
        WriteU8(0xFF);
        WriteU16(static_cast<std::uint16_t>(length));
    } else {
        WriteU8(0xFF);
        WriteU16(0xFFFF);
        WriteU32(length);
    }
    WriteBytes(text.data(), text.size());
}

void CArchive::Flush()
{
    m_file.Write(m_buffer.data(), m_end);
    m_end = 0;
}

void CArchive::Require(std::uint64_t size) const
{
    // m_bytesLeft is the file's length minus what has been read, so a size larger than the rest
    // fails here, before any copy.
    if (size > m_bytesLeft)
        throw CArchiveException("stored data ends early");
}

void CArchive::ReadBytes(void* out, std::size_t size)
{
    Require(size);
    auto* dest = static_cast<char*>(out);
    while (size > 0) {
        if (m_begin == m_end) {
            m_begin = 0;
            m_end = m_file.Read(m_buffer.data(), m_buffer.size());
            // Zero bytes from Read means the file ended before the length it had at construction.
            if (m_end == 0)
                throw CArchiveException("file shrank while being read");
        }
        std::size_t n = std::min(size, m_end - m_begin);
        std::memcpy(dest, m_buffer.data() + m_begin, n);
        m_begin += n;
        m_bytesLeft -= n;
        dest += n;
        size -= n;
    }
}

std::uint8_t CArchive::ReadU8()
{
    std::uint8_t b;
    ReadBytes(&b, 1);
    return b;
}

std::uint16_t CArchive::ReadU16()
{
    char b[sizeof(std::uint16_t)];
    ReadBytes(b, sizeof b);
    return FromLittleEndianBytes<std::uint16_t>(b);
}

std::uint32_t CArchive::ReadU32()
{
    char b[sizeof(std::uint32_t)];
    ReadBytes(b, sizeof b);
    return FromLittleEndianBytes<std::uint32_t>(b);
}

std::uint32_t CArchive::ReadCount()
{
    std::uint16_t w = ReadU16();
    // The reverse of WriteCount: FF FF means four bytes follow.
    return w == 0xFFFF ? ReadU32() : w;
}

// After FF, the 2-byte value FE FF marks a text of 16-bit characters whose
// length follows in the same form; within it FE FF is a plain length.
std::uint32_t CArchive::ReadTextLength(bool& wide)
{
    wide = false;
    std::uint8_t b = ReadU8();
    if (b < 0xFF)
        return b;
    std::uint16_t w = ReadU16();
    // FF FE FF marks wide text; its length follows in the same one-, three- or seven-byte form.
    if (w == 0xFFFE) {
        wide = true;
        b = ReadU8();
        if (b < 0xFF)
            return b;
        w = ReadU16();
    }
    return w == 0xFFFF ? ReadU32() : w;
}

std::string CArchive::ReadCountedText()
{
    bool wide = false;
    const std::uint64_t length = ReadTextLength(wide);
    // A wide length counts 16-bit units, so a length of 5 is 10 bytes.
    const std::uint64_t bytes = wide ? 2 * length : length;
    // The length is checked before the string is allocated, so a damaged length throws instead of
    // asking for a huge buffer.
    Require(bytes);
    std::string text(static_cast<std::size_t>(bytes), '\0');
    ReadBytes(text.data(), text.size());
    return wide ? Utf16LeToUtf8(text) : text;
}

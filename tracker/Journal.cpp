#include "tracker/Journal.h"

#include <cstring>

#include "framework/files/Archive.h"
#include "framework/files/TextConversion.h"

namespace {

constexpr char kMagic[4] = {'T', 'V', 'J', '1'};

void PutU32(std::string& to, std::uint32_t value)
{
    const auto bytes = LittleEndianBytes(value);
    to.append(bytes.data(), bytes.size());
}

void PutText(std::string& to, const std::string& text)
{
    PutU32(to, static_cast<std::uint32_t>(text.size()));
    to += text;
}

// A length, the bytes, and their checksum (FNV-1a).
std::string Sealed(const std::string& payload)
{
    std::string record;
    PutU32(record, static_cast<std::uint32_t>(payload.size()));
    record += payload;
    PutU32(record, Fnv1a32(payload));
    return record;
}

// No record of ours comes near this: a name or a folder is a path. A
// length past it is damage, and so is what follows.
constexpr std::uint32_t kLongestRecord = 1 << 20;

constexpr std::size_t kReadBuffer = 64 * 1024;

// Reads a record's bytes front to back; every read is checked against what
// is left.
class Reader {
public:
    explicit Reader(const std::string& bytes) : m_bytes(bytes) {}

    bool U32(std::uint32_t& value)
    {
        if (m_bytes.size() - m_at < sizeof value)
            return false;
        value = FromLittleEndianBytes<std::uint32_t>(m_bytes.data() + m_at);
        m_at += sizeof value;
        return true;
    }

    bool Bytes(std::size_t size, std::string& out)
    {
        if (m_bytes.size() - m_at < size)
            return false;
        out.assign(m_bytes, m_at, size);
        m_at += size;
        return true;
    }

    bool Text(std::string& text)
    {
        std::uint32_t size = 0;
        return U32(size) && Bytes(size, text);
    }

    bool AtEnd() const { return m_at == m_bytes.size(); }

private:
    const std::string& m_bytes;
    std::size_t m_at = 0;
};

// A sealed record of a length a record can have, whose checksum holds;
// false at the file's end or at damage. The archive reads a buffer at a
// time: a file that damage made huge (a hole, a runaway write) costs what
// its whole records cost, never its size in memory.
bool ReadRecord(CArchive& archive, std::string& payload)
{
    try {
        const std::uint32_t size = archive.ReadU32();
        if (size > kLongestRecord)
            return false;
        payload.resize(size);
        archive.ReadBytes(payload.data(), size);
        return archive.ReadU32() == Fnv1a32(payload);
    } catch (const CArchiveException&) {
        return false;
    }
}

std::string Start(const std::string& folder)
{
    std::string payload;
    PutText(payload, folder);
    return std::string(kMagic, sizeof kMagic) + Sealed(payload);
}

// Name, size and time, as the state file has them, and the nanoseconds
// where they are kept.
std::string EntryRecord(const CJournal::Entry& entry)
{
    std::string payload;
    PutText(payload, entry.file.m_strName);
    PutU32(payload, entry.file.m_dwSize);
    PutU32(payload, static_cast<std::uint32_t>(entry.file.m_time));
    if (entry.lastWriteNs)
        PutU32(payload, *entry.lastWriteNs);
    return Sealed(payload);
}

bool ParseEntry(const std::string& payload, CJournal::Entry& entry)
{
    Reader reader(payload);
    std::uint32_t time = 0;
    if (!reader.Text(entry.file.m_strName) || !reader.U32(entry.file.m_dwSize) || !reader.U32(time))
        return false;
    entry.file.m_time = static_cast<std::int32_t>(time);
    entry.lastWriteNs.reset();
    if (reader.AtEnd())
        return true;
    std::uint32_t ns = 0;
    if (!reader.U32(ns) || !reader.AtEnd())
        return false;
    entry.lastWriteNs = ns;
    return true;
}

} // namespace

void CJournal::Append(const std::string& folder, const Entry& entry)
{
    if (!m_file) {
        m_file.emplace(m_path);
        // A journal that could not be folded goes on where it stands: its
        // entries are in no state file yet.
        if (m_file->Size() == 0)
            m_file->Write(Start(folder));
    }
    m_file->Write(EntryRecord(entry));
}

void CJournal::WriteWhole(const std::string& folder, const std::vector<Entry>& entries)
{
    if (entries.empty()) {
        if (Exists())
            Remove();
        return;
    }
    m_file.reset();
    std::string bytes = Start(folder);
    for (const Entry& entry : entries)
        bytes += EntryRecord(entry);
    CReplacementFile file(m_path);
    file.File().Write(bytes.data(), bytes.size());
    file.Commit();
}

void CJournal::Remove()
{
    m_file.reset();
    RemoveFile(m_path);
}

bool CJournal::Exists() const
{
    FileStatus status;
    return GetFileStatus(m_path, status);
}

std::optional<CJournal::Contents> CJournal::Read() const
{
    try {
        CFile file = CFile::OpenForReading(m_path);
        CArchive archive(file, CArchive::load, kReadBuffer);
        Contents contents;
        char magic[sizeof kMagic];
        archive.ReadBytes(magic, sizeof magic);
        std::string payload;
        if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || !ReadRecord(archive, payload) ||
            !Reader(payload).Text(contents.folder))
            return std::nullopt;
        for (Entry entry; ReadRecord(archive, payload) && ParseEntry(payload, entry);)
            contents.entries.push_back(entry);
        return contents;
    } catch (const CFileException&) {
        return std::nullopt;
    } catch (const CArchiveException&) {
        return std::nullopt;
    }
}

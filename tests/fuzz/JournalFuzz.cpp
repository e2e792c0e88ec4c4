// Feeds arbitrary bytes to the journal reader as the journal file. Reading
// must neither crash nor allocate beyond a record's bounds; whatever it
// reads must be what the writer gives back, written whole and read again;
// and an entry cut short or damaged must end what counts, the entries
// before it still counting.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/fuzz/FuzzScratch.h"
#include "tracker/Journal.h"

namespace {

const std::string& Folder()
{
    return FuzzScratchFolder("journal");
}

void Write(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool SameEntries(const std::vector<CJournal::Entry>& a, const std::vector<CJournal::Entry>& b, std::size_t count)
{
    if (a.size() < count || b.size() < count)
        return false;
    for (std::size_t i = 0; i < count; ++i)
        if (a[i].file != b[i].file || a[i].lastWriteNs != b[i].lastWriteNs)
            return false;
    return true;
}

bool Same(const CJournal::Contents& a, const CJournal::Contents& b)
{
    return a.folder == b.folder && a.entries.size() == b.entries.size() &&
           SameEntries(a.entries, b.entries, a.entries.size());
}

// What is read from a cut of the journal is what is read from the whole
// up to some entry: a cut never makes an entry out of nothing.
bool IsAPrefix(const std::optional<CJournal::Contents>& cut, const std::optional<CJournal::Contents>& whole)
{
    if (!cut)
        return true;
    return whole && cut->folder == whole->folder && cut->entries.size() <= whole->entries.size() &&
           SameEntries(cut->entries, whole->entries, cut->entries.size());
}

// The journal read without its last entry: that one ended what counts.
bool AllButTheLast(const std::optional<CJournal::Contents>& shorter, const CJournal::Contents& whole)
{
    return shorter && shorter->folder == whole.folder && shorter->entries.size() + 1 == whole.entries.size() &&
           SameEntries(shorter->entries, whole.entries, shorter->entries.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string path = Folder() + "/journal";
    Write(path, input);
    CJournal journal(path);
    const std::optional<CJournal::Contents> read = journal.Read();

    const std::string cutPath = Folder() + "/cut";
    Write(cutPath, input.substr(0, size / 2));
    Require(IsAPrefix(CJournal(cutPath).Read(), read), "a cut journal reads as the whole up to some entry");

    if (!read)
        return 0;
    // An empty journal is no journal: written whole, it goes.
    journal.WriteWhole(read->folder, read->entries);
    const std::optional<CJournal::Contents> again = journal.Read();
    if (read->entries.empty()) {
        Require(!again && !journal.Exists(), "a journal written whole without entries is removed");
        return 0;
    }
    Require(again && Same(*read, *again), "what is read, written whole, reads the same");

    // The writer's own journal with its last byte gone: the last entry is
    // torn, and every one before it counts.
    const std::string written = ReadAll(path);
    Write(cutPath, written.substr(0, written.size() - 1));
    Require(AllButTheLast(CJournal(cutPath).Read(), *read),
            "a torn last entry ends what counts, and all before it count");

    // One of its last entry's bytes changed after its length (name, size,
    // time, nanoseconds or checksum), one picked by the input: only the
    // checksum can tell, and it must.
    const CJournal::Entry& last = read->entries.back();
    const std::size_t checked = 4 + last.file.m_strName.size() + 4 + 4 + (last.lastWriteNs ? 4 : 0) + 4;
    std::string damaged = written;
    damaged[written.size() - 1 - size % checked] ^= 0x01;
    Write(cutPath, damaged);
    Require(AllButTheLast(CJournal(cutPath).Read(), *read),
            "a damaged last entry ends what counts, and all before it count");
    return 0;
}

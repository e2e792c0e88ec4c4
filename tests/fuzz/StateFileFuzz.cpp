// Feeds arbitrary bytes to the state file reader. Whatever it reads must
// survive a save and a second load unchanged, and reading must neither
// crash nor allocate beyond what the file holds.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "tests/fuzz/FuzzScratch.h"
#include "tracker/ChangeTracker.h"

namespace {

CChangeTracker& Tracker()
{
    static CChangeTracker* tracker = [] {
        // Every input writes the state file three times.
        const std::string& dir = FuzzScratchFolder("state-file");
        ::setenv("XDG_STATE_HOME", dir.c_str(), 1);
        return new CChangeTracker; // no state file yet: nothing to scan
    }();
    return *tracker;
}

void Load(CChangeTracker& tracker)
{
    tracker.SetFolderAndRescan("");
    tracker.SetUpToDate({});
    tracker.LoadState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    CChangeTracker& tracker = Tracker();
    {
        std::ofstream out(GetStateFilePath(), std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    Load(tracker);
    const std::string folder = tracker.Folder();
    const FileEntryArray entries = tracker.UpToDate();

    tracker.SaveState();
    Load(tracker);
    if (tracker.Folder() != folder || tracker.UpToDate() != entries)
        std::abort();
    return 0;
}

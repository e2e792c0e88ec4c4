// Times a scan of a large folder against a large state, beside a bare
// listing of the same folder, and the acceptance of a whole folder; then
// the same for a tree of folders with subfolders sent too, beside a bare
// recursive listing.
//   build/bench/tracker_bench [files [folders]]   (default 100000 and 2000)
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "tracker/ChangeTracker.h"

namespace {

// Measures wall time on the steady clock, so a change to the system clock during the work cannot
// skew the result.
double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Starts from 1e9 seconds so the first run always replaces it; with runs at 0 the result stays
// 1e9.
double Best(int runs, const std::function<void()>& work)
{
    double best = 1e9;
    for (int i = 0; i < runs; ++i)
        best = std::min(best, Seconds(work));
    return best;
}

// What any scan has to do at least: read the folder and stat each entry.
std::size_t BareListing(const std::string& folder)
{
    std::size_t files = 0;
    DIR* dir = ::opendir(folder.c_str());
    while (const dirent* entry = ::readdir(dir)) {
        struct stat st {};
        // fstatat with flags 0 follows links, so a link to a regular file counts. "." and ".." are
        // folders, so S_ISREG drops them without a name check.
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            ++files;
    }
    ::closedir(dir);
    return files;
}

// The same, down the whole tree: every folder read and every entry looked
// at, links to folders not followed.
std::size_t BareTreeListing(int folderFd)
{
    std::size_t files = 0;
    DIR* dir = ::fdopendir(folderFd);
    while (const dirent* entry = ::readdir(dir)) {
        // Skips "." and ".." by their bytes: a dot followed by the end, or two dots followed by
        // the end. Descending into either would never finish.
        if (entry->d_name[0] == '.' && (!entry->d_name[1] || (entry->d_name[1] == '.' && !entry->d_name[2])))
            continue;
        if (entry->d_type == DT_DIR) {
            // O_NOFOLLOW makes openat refuse a link even if the entry changed after readdir. A
            // link to a folder is reported as DT_LNK, reaches the fstatat below and is dropped by
            // S_ISREG.
            const int sub = ::openat(::dirfd(dir), entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0)
                files += BareTreeListing(sub);
            continue;
        }
        struct stat st {};
        if (::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISREG(st.st_mode))
            ++files;
    }
    ::closedir(dir);
    return files;
}

std::size_t BareTreeListing(const std::string& root)
{
    // Opens the root and hands the descriptor to the recursive overload, which owns and closes it.
    return BareTreeListing(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Files spread over folders two levels deep: "d7/s3/page-123.htm".
void MakeFolder(const std::string& folder, int files, int folders = 1)
{
    std::filesystem::create_directories(folder);
    for (int i = 0; i < files; ++i) {
        // File i goes to folder i % folders, split into d(f/50)/s(f%50). With 2000 folders, i =
        // 2123 gives f = 123 and "d2/s23/page-2123.htm".
        const int f = i % folders;
        const std::string parent =
            folders == 1 ? folder : folder + "/d" + std::to_string(f / 50) + "/s" + std::to_string(f % 50);
        // For i below folders, f equals i, so each folder is made by the first file that lands in
        // it, before any later file needs it.
        if (folders > 1 && i < folders)
            std::filesystem::create_directories(parent);
        const std::string path = parent + "/page-" + std::to_string(i) + ".htm";
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // File i gets i % 200 bytes, so page-205 holds 5. A failed open or write prints the path
        // with the system's message and ends the program with status 1.
        if (fd < 0 || ::write(fd, path.data(), static_cast<std::size_t>(i % 200)) < 0) {
            std::perror(path.c_str());
            std::exit(1);
        }
        ::close(fd);
    }
}

} // namespace

int main(int argc, char** argv)
{
    const int files = argc > 1 ? std::atoi(argv[1]) : 100000;
    char pattern[] = "/tmp/tolvark-bench-XXXXXX";
    // mkdtemp replaces the six trailing X with a unique name and creates the folder.
    const std::string root = ::mkdtemp(pattern);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    const std::string folder = root + "/site";
    std::printf("Making %d files in %s ...\n", files, folder.c_str());
    MakeFolder(folder, files);

    std::size_t listed = 0;
    {
        CChangeTracker tracker;
        tracker.SetFolderAndRescan(folder);
        // Only the acceptance is timed. The scan that found the new files runs untimed just before
        // it.
        const double mark = Seconds([&] { tracker.MarkAllUpToDate(); });
        std::printf("MarkAllUpToDate, %zu new files: %.3f s\n", tracker.ToSend().size(), mark);

        const int runs = 5;
        // An untimed listing first, so that neither timed measure pays for cold reads from disk.
        BareListing(folder); // warm the caches for both
        const double bare = Best(runs, [&] { listed = BareListing(folder); });
        // listed keeps the count of the last bare run; the Rescan runs against the record that
        // MarkAllUpToDate left.
        const double rescan = Best(runs, [&] { tracker.Rescan(); });
        std::printf("Bare readdir and stat, %zu files: %.4f s (best of %d)\n", listed, bare, runs);
        std::printf("Rescan against %zu entries: %.4f s (best of %d), %zu to send\n",
                    tracker.UpToDate().size(), rescan, runs, tracker.ToSend().size());
        // For example, a Rescan of 0.060 s against a bare 0.040 s gives 1.50, exactly the target.
        std::printf("Ratio Rescan / bare listing: %.2f (target at most 1.5)\n", rescan / bare);
        tracker.SetFolderAndRescan("");
    }

    // The folder count is a divisor in MakeFolder, so it must be at least 1.
    const int folders = argc > 2 ? std::atoi(argv[2]) : 2000;
    const std::string tree = root + "/tree";
    std::printf("Making %d files in %d folders in %s ...\n", files, folders, tree.c_str());
    MakeFolder(tree, files, folders);
    {
        CChangeTracker tracker;
        tracker.SetSubfolders(true);
        // Unlike the single folder, the tree's acceptance is not timed. Subfolders are switched on
        // before the folder is given and marked.
        tracker.SetFolderAndMarkUpToDate(tree);
        const int runs = 5;
        // Warms the caches for the tree, as before.
        BareTreeListing(tree);
        const double bare = Best(runs, [&] { listed = BareTreeListing(tree); });
        const double rescan = Best(runs, [&] { tracker.Rescan(); });
        std::printf("Bare recursive readdir and stat, %zu files: %.4f s (best of %d)\n", listed, bare, runs);
        std::printf("Rescan of the tree against %zu entries: %.4f s (best of %d), %zu to send\n",
                    tracker.UpToDate().size(), rescan, runs, tracker.ToSend().size());
        std::printf("Ratio Rescan / bare recursive listing: %.2f (target at most 1.5)\n", rescan / bare);
        tracker.SetFolderAndRescan("");
    }

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    // ru_maxrss is in kilobytes on Linux, so dividing by 1024 gives MiB.
    std::printf("Peak memory: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    // Removes the sites, the tree and the state folder in one go.
    std::filesystem::remove_all(root);
    return 0;
}

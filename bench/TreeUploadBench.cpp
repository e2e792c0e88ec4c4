// Times the upload of a site of 2,000 files of 1 to 16 KiB in 200 folders
// with subfolders sent, against lftp's `mirror -R` of the same tree to the
// same server, on pyftpdlib and on vsftpd, both in active mode; and counts
// on pyftpdlib the folders made and changed into per folder.
// Usage: tree_upload_bench [RUNS]. Needs lftp on the PATH.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchOwner.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "upload/UploadTask.h"

namespace {

// Measures wall time on the steady clock around the given work.
double Seconds(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A fresh record each time, so that every file goes.
double TimeOurs(const std::string& site, const std::string& host, const std::string& user, const std::string& password)
{
    // The record file is removed before the tracker is made, so the tracker finds none.
    std::filesystem::remove(GetStateFilePath());
    BenchOwner owner;
    CChangeTracker tracker(false);
    CUploadTask task(&owner, tracker);
    task.SetLogin({host, user, password});
    tracker.SetSubfolders(true);
    // Subfolders are switched on before the folder is set, so the scan takes in the whole tree.
    tracker.SetFolderAndRescan(site);
    // The time runs from Start until the owner has its final report and the task is idle again.
    const double seconds = Seconds([&] {
        task.Start();
        owner.Wait();
        task.WaitUntilIdle();
    });
    // A run that did not end in "Done" is reported, but its time is still returned.
    if (owner.Last() != "Done")
        std::fprintf(stderr, "the run ended with: %s\n", owner.Last().c_str());
    tracker.LeaveStateFileAsItIs();
    return seconds;
}

double TimeLftp(const std::string& site, const std::string& host, const std::string& user,
                const std::string& password, const std::string& target)
{
    // Active mode through "passive-mode off", a single retry, and --no-perms so that no
    // permissions are set. mirror -R uploads the site into target under the login folder, and
    // lftp's own output is discarded.
    const std::string command = "lftp -u '" + user + "," + password +
                                "' -e 'set ftp:passive-mode off; set net:max-retries 1; mirror -R --no-perms " +
                                site + " " + target + "; quit' " + host + " >/dev/null";
    return Seconds([&] {
        // A nonzero exit is reported; the time is still counted.
        if (std::system(command.c_str()) != 0)
            std::fprintf(stderr, "failed: %s\n", command.c_str());
    });
}

void Compare(const char* server, const std::string& site, const std::string& root, const std::string& host,
             const std::string& user, const std::string& password, int runs, std::size_t files)
{
    std::vector<double> ours, lftp;
    for (int i = 0; i < runs; ++i) {
        // Empties the server's root before each pair, so both clients upload everything: ours into
        // the root, lftp into lftp-copy.
        for (const auto& entry : std::filesystem::directory_iterator(root))
            std::filesystem::remove_all(entry.path());
        ours.push_back(TimeOurs(site, host, user, password));
        // The two clients alternate within each run, so slow drift on the machine falls on both.
        lftp.push_back(TimeLftp(site, host, user, password, "lftp-copy"));
    }
    const double oursMedian = Median(ours), lftpMedian = Median(lftp);
    // The last figure is lftp's time over ours. For example, 5.0 s for lftp and 4.0 s for ours
    // gives 1.25, and anything above 1 is faster than lftp.
    std::printf("%s: Tolvark %.2f s (%.0f files/s), lftp mirror -R %.2f s (%.0f files/s): %.2f of lftp's rate "
                "(target at least 1)\n",
                server, oursMedian, static_cast<double>(files) / oursMedian, lftpMedian,
                static_cast<double>(files) / lftpMedian, lftpMedian / oursMedian);
}

} // namespace

int main(int argc, char** argv)
{
    // At least one run, so Median always has a value.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    char pattern[] = "/tmp/tolvark-tree-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    ::setenv("TOLVARK_TEST_ROOT", root.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    const std::string site = root + "/site";
    // A fixed seed, so the sizes are the same on every run of the program.
    std::mt19937 random(7);
    constexpr int kFiles = 2000, kFolders = 200;
    for (int i = 0; i < kFiles; ++i) {
        // File i lands in folder f = i % 200, at d(f/10)/s(f%10): 20 upper folders of 10 each. i =
        // 1234 gives f = 34 and "d3/s4".
        const int folder = i % kFolders;
        const std::string path = site + "/d" + std::to_string(folder / 10) + "/s" + std::to_string(folder % 10);
        std::filesystem::create_directories(path);
        // Sizes run from 1024 to 1024 + 15359 bytes, just under 16 KiB.
        WriteFile(path + "/page" + std::to_string(i) + ".htm", RandomBytes(1024 + random() % (15 * 1024), i));
    }
    std::printf("%d files of 1 to 16 KiB in %d folders (and 20 above them), median of %d runs each\n", kFiles,
                kFolders, runs);
    {
        FtpServer pyftpdlib;
        Compare("pyftpdlib", site, pyftpdlib.Root(), pyftpdlib.HostField(), pyftpdlib.User(), pyftpdlib.Password(),
                runs, kFiles);
        // One more run of ours alone, to count what it asks of the server.
        for (const auto& entry : std::filesystem::directory_iterator(pyftpdlib.Root()))
            std::filesystem::remove_all(entry.path());
        // Only the commands issued after this point belong to this run.
        const std::size_t before = pyftpdlib.Commands().size();
        TimeOurs(site, pyftpdlib.HostField(), pyftpdlib.User(), pyftpdlib.Password());
        const std::vector<std::string> commands = pyftpdlib.Commands();
        std::size_t made = 0, changed = 0;
        for (std::size_t i = before; i < commands.size(); ++i) {
            // rfind with position 0 tests for the prefix only, and each true adds 1.
            made += commands[i].rfind("MKD ", 0) == 0;
            changed += commands[i].rfind("CWD ", 0) == 0;
        }
        std::printf("  Tolvark made %zu folders and changed folder %zu times for %d folders (target at most one "
                    "of either per folder)\n",
                    made, changed, kFolders + 20);
    }
    // If making vsftpd or comparing on it throws a runtime_error, that part is skipped with its
    // message, and the temporary root is still removed.
    try {
        VsftpdServer vsftpd;
        Compare("vsftpd", site, vsftpd.Root(), vsftpd.HostField(), vsftpd.User(), vsftpd.Password(), runs, kFiles);
    } catch (const std::runtime_error& e) {
        std::printf("vsftpd left out: %s\n", e.what());
    }
    std::filesystem::remove_all(root);
    return 0;
}

// Times the upload run on a slow link, inside the shaped network namespace
// that bench/shaped-upload-bench sets up (tests/support/shaped-link):
//   - one file through CUploadTask against `curl -T` of the same file to the
//     same server, both in active mode, on pyftpdlib and on vsftpd;
//   - the time from Cancel (the cancel flag, as the window's button sets
//     it) to the run's end, cancelled while the file is under way.
// Usage: shaped_upload_bench FILE_BYTES RUNS. Needs curl on the PATH;
// vsftpd is left out when it is missing.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchOwner.h"
#include "tests/support/FtpServer.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "upload/UploadTask.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// One server, whichever it is.
struct Target {
    std::string name;
    std::string host;
    std::string user;
    std::string password;
    std::string root;
};

// Sends the page folder once; with cancelAt, cancels once the run reports
// that many bytes and returns the time from the cancel to the run's end.
double RunUpload(const std::string& folder, const Target& target, std::int64_t cancelAt = 0)
{
    BenchOwner owner;
    CChangeTracker tracker(false);
    auto task = std::make_unique<CUploadTask>(&owner, tracker);
    task->SetLogin({target.host, target.user, target.password});
    task->Tracker().SetFolderAndRescan(folder);
    const Clock::time_point start = Clock::now();
    task->Start();
    Clock::time_point cancelled = start;
    if (cancelAt > 0) {
        while (owner.runDone < cancelAt && !owner.finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        cancelled = Clock::now();
        task->Stop(false);
    }
    owner.Wait();
    const double seconds = SecondsSince(cancelled);
    task->WaitUntilIdle();
    const std::string expected = cancelAt > 0 ? "Operation cancelled" : "Done";
    if (owner.Last() != expected)
        std::fprintf(stderr, "  the run ended with: %s\n", owner.Last().c_str());
    task->Tracker().SetFolderAndRescan(""); // keeps the benchmark's record out of the next run
    return seconds;
}

double RunCurl(const std::string& file, const Target& target, const std::string& remoteName)
{
    const std::string command = "curl -sS --ftp-port - -T '" + file + "' --user '" + target.user + ":" +
                                target.password + "' ftp://" + target.host + "/" + remoteName;
    const Clock::time_point start = Clock::now();
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "  failed: %s\n", command.c_str());
    return SecondsSince(start);
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string Figures(const std::vector<double>& values)
{
    std::string text;
    char number[32];
    for (double value : values) {
        std::snprintf(number, sizeof number, "%s%.2f", text.empty() ? "" : " ", value);
        text += number;
    }
    return text;
}

void Bench(const Target& target, const std::string& folder, const std::string& file, std::uint64_t size, int runs)
{
    std::vector<double> ours, curl, cancels;
    for (int i = 0; i < runs; ++i) {
        std::filesystem::remove(target.root + "/page.bin");
        ours.push_back(RunUpload(folder, target));
        curl.push_back(RunCurl(file, target, "curl.bin"));
    }
    const double mib = static_cast<double>(size) / (1 << 20);
    const double oursMedian = Median(ours), curlMedian = Median(curl);
    std::printf("%s, %.1f MiB, median of %d runs each:\n", target.name.c_str(), mib, runs);
    std::printf("  Tolvark %.2f s (%.3f MiB/s; runs %s)\n", oursMedian, mib / oursMedian, Figures(ours).c_str());
    std::printf("  curl -T %.2f s (%.3f MiB/s; runs %s)\n", curlMedian, mib / curlMedian, Figures(curl).c_str());
    std::printf("  Tolvark's throughput / curl's: %.3f (target at least 0.95)\n", curlMedian / oursMedian);

    // Cancelled with four tenths of the file reported sent.
    for (int i = 0; i < runs; ++i)
        cancels.push_back(RunUpload(folder, target, static_cast<std::int64_t>(size * 4 / 10)));
    std::printf("  Cancel to the run's end, at 40%% of the file: median %.3f s, worst %.3f s (runs %s; target below 1 s)\n",
                Median(cancels), *std::max_element(cancels.begin(), cancels.end()), Figures(cancels).c_str());
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FILE_BYTES RUNS\n", argv[0]);
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come, on a run of minutes
    const std::uint64_t size = std::stoull(argv[1]);
    const int runs = std::max(1, std::atoi(argv[2]));
    char pattern[] = "/tmp/tolvark-shaped-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    ::setenv("TOLVARK_TEST_ROOT", root.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    const char* rate = std::getenv("SHAPED_LINK_RATE");
    std::printf("Link: loopback at %s\n", rate ? rate : "full speed (not shaped)");

    const std::string folder = root + "/site";
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/page.bin";
    WriteFile(file, RandomBytes(size, 5));

    {
        FtpServer pyftpdlib;
        Bench({"pyftpdlib", pyftpdlib.HostField(), pyftpdlib.User(), pyftpdlib.Password(), pyftpdlib.Root()}, folder,
              file, size, runs);
    }
    try {
        VsftpdServer vsftpd;
        Bench({"vsftpd", vsftpd.HostField(), vsftpd.User(), vsftpd.Password(), vsftpd.Root()}, folder, file, size,
              runs);
    } catch (const std::runtime_error& e) {
        std::printf("vsftpd left out: %s\n", e.what());
    }
    std::filesystem::remove_all(root);
    return 0;
}

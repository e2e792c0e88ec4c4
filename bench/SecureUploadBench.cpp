// Times the upload run over FTPS and SFTP against other clients, each on the
// same server on loopback:
//   - one 256 MiB file through CUploadTask against `curl -T` of the same file;
//   - 2,000 files of 1 to 16 KiB through CUploadTask against lftp's
//     `mirror -R`, and against one curl that sends them over one connection
//     (over FTPS the first tenth of them only).
// Usage: secure_upload_bench [ftps | sftp] [pyftpdlib]; both schemes unless
// one is named. FTPS goes to vsftpd with TLS, or to pyftpdlib when vsftpd is
// missing or when asked for; SFTP goes to asyncssh. FTPS runs in passive mode
// throughout, as the run always takes it. The Python servers may well be the
// slower end, which is why every figure stands beside another client's on
// the same server rather than beside a fixed rate.
// Needs curl, lftp and ssh (which lftp runs for SFTP) on the PATH.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/net/KnownHosts.h"
#include "tests/support/FtpServer.h"
#include "tests/support/SftpServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tracker/ChangeTracker.h"
#include "upload/UploadTask.h"

namespace {

constexpr int kRuns = 3;
constexpr std::size_t kBigSize = 256u << 20;
constexpr int kSmallFiles = 2000;

// A window that shows nothing: keeps the last status and how far the run
// got, and tells when the run has ended.
class SilentOwner : public IUploadOwner {
public:
    std::atomic<std::int64_t> runDone{0};
    std::atomic<std::int64_t> runTotal{0};
    std::atomic<std::size_t> filesSent{0};

    void SetStatusText(const std::string& text) override
    {
        std::lock_guard lock(m_mutex);
        m_last = text;
    }
    void ShowProgress(std::int64_t, std::int64_t, std::int64_t done, std::int64_t total) override
    {
        runDone = done;
        runTotal = total;
    }
    void OnFileStarted(const std::string&, std::int64_t) override {}
    void OnFileSent(const std::string&, std::int64_t) override { ++filesSent; }
    void ShowMessage(const std::string& text) override { std::fprintf(stderr, "  message: %s\n", text.c_str()); }
    bool AskYesNo(const std::string& text) override
    {
        std::fprintf(stderr, "  question, answered no: %s\n", text.c_str());
        return false;
    }
    void RememberPassiveMode() override {}
    void RememberTrustedCertificate(const std::string&) override {}
    void OnUploadFinished() override
    {
        std::lock_guard lock(m_mutex);
        m_finished = true;
        m_done.notify_all();
    }
    void Wait()
    {
        std::unique_lock lock(m_mutex);
        m_done.wait(lock, [&] { return m_finished; });
    }
    std::string Last()
    {
        std::lock_guard lock(m_mutex);
        return m_last;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    std::string m_last;
    bool m_finished = false;
};

double Now()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Processor seconds, user and system, of this process or of its children
// that have ended and been waited for.
double ProcessorSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// How long a run took, and the processor time the client spent on it: where
// the server is the slower end, that time tells the clients apart.
struct Run {
    double seconds;
    double processor;
    bool whole; // every file arrived, and the client said it had succeeded
};

// For the shell, inside single quotes.
std::string Quote(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// One server and how each client is pointed at it.
struct Server {
    std::string scheme;      // "ftps" or "sftp"
    std::string name;        // which server program
    std::string host;        // what the user types into the Host field
    std::string user;
    std::string password;
    std::string root;        // the login directory, where stored files land
    std::string url;         // curl's URL of the login directory, without the final '/'
    std::string curlOptions; // what curl needs besides the URL and login
    std::string lftpSite;    // what lftp opens
    std::string lftpSettings;
};

// Empties the login directory, so that every run stores into the same
// empty one, and makes the folders the other clients store into: vsftpd's
// anonymous user may not make folders.
void ClearServer(const Server& server)
{
    for (const auto& entry : std::filesystem::directory_iterator(server.root))
        std::filesystem::remove_all(entry.path());
    std::filesystem::create_directory(server.root + "/lftp-copy");
    std::filesystem::create_directory(server.root + "/curl-copy");
}

// Whether the folder holds as many files and bytes as the run should have
// left there; says what is amiss if not.
bool CheckArrived(const std::string& folder, std::size_t files, std::uintmax_t bytes, const std::string& who)
{
    std::size_t foundFiles = 0;
    std::uintmax_t foundBytes = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        if (entry.is_regular_file()) {
            ++foundFiles;
            foundBytes += entry.file_size();
        }
    if (foundFiles == files && foundBytes == bytes)
        return true;
    std::fprintf(stderr, "  %s left %zu files of %ju bytes, not %zu of %ju\n", who.c_str(), foundFiles, foundBytes,
                 files, bytes);
    return false;
}

struct Site {
    std::string folder;
    std::vector<std::string> files;
    std::vector<std::size_t> sizes;
    std::uintmax_t bytes = 0;

    // The same folder, its first `count` files only.
    Site Head(std::size_t count) const
    {
        Site head{folder, {}, {}, 0};
        for (std::size_t i = 0; i < count && i < files.size(); ++i) {
            head.files.push_back(files[i]);
            head.sizes.push_back(sizes[i]);
            head.bytes += sizes[i];
        }
        return head;
    }
};

Run TimeTolvark(const Server& server, const Site& site)
{
    ClearServer(server);
    // A run with no record of earlier ones sends every file.
    std::filesystem::remove(GetStateFilePath());
    SilentOwner owner;
    double seconds = 0, processor = 0;
    {
        CUploadTask task(&owner);
        task.m_login = {server.host, server.user, server.password};
        task.m_tracker.SetFolderAndRescan(site.folder);
        const double start = Now(), startProcessor = ProcessorSeconds(RUSAGE_SELF);
        if (!task.Start())
            std::fprintf(stderr, "  the run did not start\n");
        owner.Wait();
        seconds = Now() - start;
        processor = ProcessorSeconds(RUSAGE_SELF) - startProcessor;
        task.WaitUntilIdle();
        task.m_tracker.m_strFolder.clear(); // keeps this run's record out of the next
    }
    if (owner.Last() != "Done")
        std::fprintf(stderr, "  Tolvark's run ended with: %s\n", owner.Last().c_str());
    if (owner.runTotal != static_cast<std::int64_t>(site.bytes))
        std::fprintf(stderr, "  Tolvark set out to send %lld bytes, not %ju\n",
                     static_cast<long long>(owner.runTotal.load()), site.bytes);
    if (owner.filesSent != site.files.size())
        std::fprintf(stderr, "  Tolvark reported %zu of %zu files sent\n", owner.filesSent.load(), site.files.size());
    const bool arrived = CheckArrived(server.root, site.files.size(), site.bytes, "Tolvark");
    return {seconds, processor, arrived && owner.Last() == "Done"};
}

Run TimeCommand(const Server& server, const std::string& command, const std::string& into, const Site& site,
                const std::string& who)
{
    ClearServer(server);
    const double start = Now(), startProcessor = ProcessorSeconds(RUSAGE_CHILDREN);
    const int status = std::system(command.c_str());
    const double seconds = Now() - start;
    const double processor = ProcessorSeconds(RUSAGE_CHILDREN) - startProcessor;
    if (status != 0)
        std::fprintf(stderr, "  %s failed (status %d): %s\n", who.c_str(), status, command.c_str());
    const bool arrived = CheckArrived(server.root + into, site.files.size(), site.bytes, who);
    return {seconds, processor, arrived && status == 0};
}

std::string CurlBig(const Server& server, const Site& big)
{
    return "curl -sS " + server.curlOptions + " --user " + Quote(server.user + ":" + server.password) + " -T " +
           Quote(big.folder + "/" + big.files[0]) + " " + Quote(server.url + "/curl-copy/" + big.files[0]);
}

// One curl for all the files, which keeps its connection from one to the
// next; the list goes in a configuration file, as no command line would
// hold it.
std::string CurlMany(const Server& server, const Site& many, const std::string& configuration)
{
    std::ofstream out(configuration, std::ios::trunc);
    for (const std::string& name : many.files)
        out << "upload-file = \"" << many.folder << "/" << name << "\"\n"
            << "url = \"" << server.url << "/curl-copy/" << name << "\"\n";
    return "curl -sS " + server.curlOptions + " --user " + Quote(server.user + ":" + server.password) + " -K " +
           Quote(configuration);
}

std::string LftpMirror(const Server& server, const Site& many)
{
    return "lftp -u " + Quote(server.user + "," + server.password) + " -e " +
           Quote(server.lftpSettings + "set net:max-retries 1; mirror -R --no-perms " + many.folder +
                 " lftp-copy; quit") +
           " " + server.lftpSite + " >/dev/null";
}

struct Timings {
    std::vector<Run> runs;
    // The quickest of the runs that left every file in place: one that
    // stopped halfway is quick for the wrong reason.
    std::optional<double> Best() const
    {
        std::optional<double> best;
        for (const Run& run : runs)
            if (run.whole && (!best || run.seconds < *best))
                best = run.seconds;
        return best;
    }
};

// "3.05 s (cpu 2.10 s)" for each run: its time, and the processor time of the client.
std::string Runs(const Timings& timings)
{
    std::string text;
    char number[64];
    for (const Run& run : timings.runs) {
        std::snprintf(number, sizeof number, "%s%.2f s (cpu %.2f s)%s", text.empty() ? "" : ", ", run.seconds,
                      run.processor, run.whole ? "" : " FAILED");
        text += number;
    }
    return text;
}

// One line of the table: the rate of each, Tolvark's over the other's, and
// the least that ratio should be (0 for none).
struct Row {
    std::string scheme;
    std::string server;
    std::string what;
    std::string other;
    std::string unit;   // "MiB/s" or "files/s"
    double amount;      // MiB or files, Tolvark's
    double theirAmount; // the other client's
    Timings ours;
    Timings theirs;
    double target;
};

void PrintRow(const Row& row)
{
    if (!row.ours.Best() || !row.theirs.Best()) {
        const std::string failed = row.ours.Best() ? row.other : "Tolvark";
        std::printf("%-5s %-10s %-16s no run of %s succeeded\n", row.scheme.c_str(), row.server.c_str(),
                    row.what.c_str(), failed.c_str());
        return;
    }
    const double oursBest = *row.ours.Best(), theirsBest = *row.theirs.Best();
    const double ours = row.amount / oursBest, theirs = row.theirAmount / theirsBest;
    const double ratio = ours / theirs;
    char target[32] = "-";
    if (row.target > 0)
        std::snprintf(target, sizeof target, ">= %.2f %s", row.target, ratio >= row.target ? "met" : "MISSED");
    std::printf("%-5s %-10s %-16s %7.2f s %7.1f %-7s  %-26s %7.2f s %7.1f %-7s  %5.2f  %s\n", row.scheme.c_str(),
                row.server.c_str(), row.what.c_str(), oursBest, ours, row.unit.c_str(), row.other.c_str(), theirsBest,
                theirs, row.unit.c_str(), ratio, target);
}

void PrintRuns(const Row& row)
{
    std::printf("  %s %s, %s:\n    Tolvark: %s\n    %s: %s\n", row.scheme.c_str(), row.server.c_str(),
                row.what.c_str(), Runs(row.ours).c_str(), row.other.c_str(), Runs(row.theirs).c_str());
}

// Runs each case kRuns times, Tolvark and the others in turn, so that
// whatever else loads the machine meanwhile falls on all of them alike.
// curlFiles is how many of the small files curl sends in its runs: all of
// them may take curl too long.
std::vector<Row> Bench(const Server& server, const Site& big, const Site& many, std::size_t curlFiles,
                       const std::string& scratch)
{
    std::printf("%s: %s at %s\n", server.scheme.c_str(), server.name.c_str(), server.host.c_str());
    const double mib = static_cast<double>(big.bytes) / (1 << 20);
    const Site curlSite = many.Head(curlFiles);
    const double files = static_cast<double>(many.files.size());
    const double curlFilesSent = static_cast<double>(curlSite.files.size());
    Row bigFile{server.scheme, server.name, "256 MiB file", "curl -T", "MiB/s", mib, mib, {}, {}, 0.9};
    Row lftp{server.scheme, server.name, "2000 small files", "lftp mirror -R", "files/s", files, files, {}, {}, 1.0};
    Row curlMany{server.scheme,
                 server.name,
                 "2000 small files",
                 curlSite.files.size() == many.files.size()
                     ? std::string("curl -K, one connection")
                     : "curl -K, first " + std::to_string(curlSite.files.size()),
                 "files/s",
                 files,
                 curlFilesSent,
                 {},
                 {},
                 0};
    const std::string bigCommand = CurlBig(server, big);
    const std::string manyCommand = CurlMany(server, curlSite, scratch + "/curl-" + server.scheme + ".conf");
    const std::string lftpCommand = LftpMirror(server, many);
    for (int i = 0; i < kRuns; ++i) {
        bigFile.ours.runs.push_back(TimeTolvark(server, big));
        bigFile.theirs.runs.push_back(TimeCommand(server, bigCommand, "/curl-copy", big, "curl -T"));
    }
    for (int i = 0; i < kRuns; ++i) {
        lftp.ours.runs.push_back(TimeTolvark(server, many));
        lftp.theirs.runs.push_back(TimeCommand(server, lftpCommand, "/lftp-copy", many, "lftp"));
        curlMany.theirs.runs.push_back(TimeCommand(server, manyCommand, "/curl-copy", curlSite, "curl -K"));
    }
    curlMany.ours = lftp.ours;
    ClearServer(server);
    return {bigFile, lftp, curlMany};
}

Site MakeSite(const std::string& folder, const std::vector<std::pair<std::string, std::size_t>>& files,
              std::mt19937& random)
{
    Site site{folder, {}, {}, 0};
    std::filesystem::create_directories(folder);
    // A MiB at a time, so that the peak memory shown at the end is the
    // run's, not the big file's.
    std::string chunk;
    for (const auto& [name, size] : files) {
        std::ofstream out(folder + "/" + name, std::ios::binary);
        for (std::size_t written = 0; written < size; written += chunk.size()) {
            chunk.resize(std::min<std::size_t>(size - written, 1 << 20));
            for (char& c : chunk)
                c = static_cast<char>(random());
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
        if (!out.flush())
            throw std::runtime_error("cannot write " + folder + "/" + name);
        site.files.push_back(name);
        site.sizes.push_back(size);
        site.bytes += size;
    }
    return site;
}

std::string LoadAverage()
{
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min)";
}

} // namespace

int main(int argc, char** argv)
{
    bool pyftpdlibOnly = false, ftpsOnly = false, sftpOnly = false;
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "pyftpdlib")
            pyftpdlibOnly = true;
        else if (word == "ftps")
            ftpsOnly = true;
        else if (word == "sftp")
            sftpOnly = true;
        else {
            std::fprintf(stderr, "usage: %s [ftps | sftp] [pyftpdlib]\n", argv[0]);
            return 2;
        }
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come, on a run of minutes
    char pattern[] = "/tmp/tolvark-secure-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    ::setenv("TOLVARK_TEST_ROOT", root.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    // curl looks host keys up in $HOME/.ssh/known_hosts; ssh ignores HOME
    // and is told its file below.
    const std::string home = root + "/home";
    std::filesystem::create_directories(home + "/.ssh");
    ::setenv("HOME", home.c_str(), 1);
    std::printf("Loopback, %ld processors online, load average at the start %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                LoadAverage().c_str());

    std::mt19937 random(7);
    const Site big = MakeSite(root + "/big", {{"big.bin", kBigSize}}, random);
    std::vector<std::pair<std::string, std::size_t>> pages;
    for (int i = 0; i < kSmallFiles; ++i)
        pages.emplace_back("page" + std::to_string(i) + ".htm", 1024 + random() % (15 * 1024));
    const Site many = MakeSite(root + "/many", pages, random);

    const TestCertificates& certificates = TestCertificates::Shared();
    // The run checks certificates against the store OpenSSL's SSL_CERT_FILE
    // names; curl and lftp are told the authority outright.
    ::setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);
    std::vector<Row> rows;
    if (!sftpOnly) {
        std::unique_ptr<VsftpdServer> vsftpd;
        std::unique_ptr<FtpServer> pyftpdlib;
        Server ftps{"ftps", "", "", "", "", "", "", "", "", ""};
        if (!pyftpdlibOnly) {
            try {
                vsftpd = std::make_unique<VsftpdServer>(VsftpdServerOptions{
                    .tlsCertificate = certificates.Good().certificate, .tlsKey = certificates.Good().key});
                ftps.name = "vsftpd";
                ftps.user = vsftpd->User();
                ftps.password = vsftpd->Password();
                ftps.root = vsftpd->Root();
                ftps.lftpSite = "localhost:" + std::to_string(vsftpd->Port());
            } catch (const std::runtime_error& e) {
                std::printf("vsftpd left out: %s\n", e.what());
            }
        }
        if (!vsftpd) {
            pyftpdlib = std::make_unique<FtpServer>(FtpServerOptions{.tlsCertificate = certificates.Good().certificate,
                                                                     .tlsKey = certificates.Good().key,
                                                                     .tlsRequired = true});
            ftps.name = "pyftpdlib";
            ftps.user = pyftpdlib->User();
            ftps.password = pyftpdlib->Password();
            ftps.root = pyftpdlib->Root();
            ftps.lftpSite = "localhost:" + std::to_string(pyftpdlib->Port());
        }
        ftps.host = "ftps://" + ftps.lftpSite;
        ftps.url = "ftp://" + ftps.lftpSite;
        ftps.curlOptions = "--ssl-reqd --cacert " + Quote(certificates.Authority());
        ftps.lftpSettings = "set ftp:ssl-force true; set ftp:ssl-protect-data true; set ftp:passive-mode on; "
                            "set ssl:ca-file " + certificates.Authority() + "; ";
        // curl 7.88 at times waits out its poll between a passive reply and
        // the data connection, up to a second a file, the more often the
        // quicker the server: a tenth of the files show its rate in
        // minutes rather than an hour.
        const std::vector<Row> some = Bench(ftps, big, many, many.files.size() / 10, root);
        rows.insert(rows.end(), some.begin(), some.end());
    }
    if (!ftpsOnly) {
        SftpServer asyncssh;
        AppendKnownHost(TolvarksKnownHostsFile(), asyncssh.KnownHostsLine());
        const std::string knownHosts = home + "/.ssh/known_hosts";
        AppendKnownHost(knownHosts, asyncssh.KnownHostsLine());
        Server sftp{"sftp", "asyncssh", asyncssh.HostField(), asyncssh.User(), asyncssh.Password(), asyncssh.Root(),
                    asyncssh.HostField(), "", asyncssh.HostField(), ""};
        // ssh takes the home folder from the password database, not from
        // HOME, and would read the user's own configuration and keys.
        sftp.lftpSettings = "set sftp:auto-confirm yes; set sftp:connect-program \"ssh -a -x -F /dev/null -o "
                            "UserKnownHostsFile=" + knownHosts +
                            " -o GlobalKnownHostsFile=/dev/null -o PubkeyAuthentication=no\"; ";
        const std::vector<Row> some = Bench(sftp, big, many, many.files.size(), root);
        rows.insert(rows.end(), some.begin(), some.end());
    }

    std::printf("\nBest of %d runs each, of those that succeeded; the ratio is Tolvark's rate over the other "
                "client's.\n",
                kRuns);
    std::printf("%-5s %-10s %-16s %-25s  %-52s  %5s  %s\n", "", "server", "case", "Tolvark", "other client", "ratio",
                "target");
    for (const Row& row : rows)
        PrintRow(row);
    std::printf("Every run:\n");
    for (const Row& row : rows)
        PrintRuns(row);
    std::printf("Load average at the end %s\n", LoadAverage().c_str());

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("Peak memory of the benchmark: %.1f MiB\n", static_cast<double>(usage.ru_maxrss) / 1024.0);
    ::unsetenv("SSL_CERT_FILE");
    std::filesystem::remove_all(root);
    return 0;
}

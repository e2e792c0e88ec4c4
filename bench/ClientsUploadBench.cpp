// Times the upload run against other clients, each on the same server on
// loopback, over FTP, FTPS and SFTP:
//   - one 256 MiB file through CUploadTask against `curl -T` of the same file,
//     and over SFTP to OpenSSH's sshd against OpenSSH's `sftp -b`;
//   - 2,000 files of 1 to 16 KiB through CUploadTask against lftp's
//     `mirror -R`, against one curl that sends them over one connection
//     (over FTPS the first tenth of them only), over FTP against
//     sitecopy's `--update` where sitecopy is installed, and over SFTP to
//     sshd against `sftp -b`.
// On a link with a delay (bench/clients-upload-bench --delay runs it in a
// network namespace of its own) `mirror -R --parallel=4` joins them.
// With `scale`, FTP on vsftpd only: the time a file takes in runs of 2,000,
// 10,000 and 50,000 files, and 2,000 changed files against a record of
// 100,000 beside the same 2,000 against an empty record.
//
// Usage: clients_upload_bench [ftp] [ftps] [sftp] [pyftpdlib] [small]
//                             [scale] [runs=N] [files=N] [big=MiB]
// Every scheme unless some are named; `small` leaves the big file out;
// `files` and `big` change the number of small files and the big file's
// size, for slow links. FTP and FTPS go to vsftpd, or to pyftpdlib when
// vsftpd is missing or when asked for, and FTPS to ProFTPD as well; both in
// their distributions' settings, which require each data connection to
// resume the TLS session of its control connection. SFTP goes to asyncssh
// with a password, and to OpenSSH's sshd (as root) with a key that every
// client takes from an ssh-agent of the benchmark's own. FTP starts
// active, as the run does; FTPS runs passive throughout, as the run always
// takes it. The Python servers may well be the slower end, which
// is why every figure stands beside another client's on the same server
// rather than beside a fixed rate. Needs curl, lftp and ssh (which lftp
// runs for SFTP) on the PATH.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ctime>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/BenchOwner.h"
#include "framework/net/KnownHosts.h"
#include "tests/support/FtpServer.h"
#include "tests/support/ProftpdServer.h"
#include "tests/support/SftpServer.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tracker/ChangeTracker.h"
#include "upload/UploadTask.h"

namespace {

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
    std::uint16_t port = 0;
    bool active = false;     // data connections, for the clients that must be told
    // OpenSSH's sftp and its options, for a batch of commands; empty where
    // it does not join in.
    std::string sftpBatch{};
    // The user whose folders the server writes into, when not the
    // benchmark's own.
    std::optional<unsigned> folderOwner{};
};

// Empties the login directory, so that every run stores into the same
// empty one, and makes the folders the other clients store into: vsftpd's
// anonymous user may not make folders.
void ClearServer(const Server& server)
{
    for (const auto& entry : std::filesystem::directory_iterator(server.root))
        std::filesystem::remove_all(entry.path());
    for (const char* copy : {"/lftp-copy", "/curl-copy", "/sitecopy-copy", "/sftp-copy"}) {
        std::filesystem::create_directory(server.root + copy);
        if (server.folderOwner && ::chown((server.root + copy).c_str(), *server.folderOwner, *server.folderOwner) != 0)
            std::fprintf(stderr, "  cannot give %s%s to its user\n", server.root.c_str(), copy);
    }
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
    BenchOwner owner;
    double seconds = 0, processor = 0;
    {
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({server.host, server.user, server.password});
        tracker.SetFolderAndRescan(site.folder);
        const double start = Now(), startProcessor = ProcessorSeconds(RUSAGE_SELF);
        if (!task.Start())
            std::fprintf(stderr, "  the run did not start\n");
        owner.Wait();
        seconds = Now() - start;
        processor = ProcessorSeconds(RUSAGE_SELF) - startProcessor;
        task.WaitUntilIdle();
        tracker.SetFolderAndRescan(""); // keeps this run's record out of the next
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

// OpenSSH's sftp, with the commands in a batch file: it stops at the first
// that fails.
std::string SftpBatch(const Server& server, const std::string& commands, const std::string& batchFile)
{
    std::ofstream(batchFile, std::ios::trunc) << commands;
    return server.sftpBatch + " -b " + Quote(batchFile) + " " + Quote(server.user) + "@127.0.0.1 >/dev/null";
}

std::string LftpMirror(const Server& server, const Site& many, const std::string& options = "")
{
    return "lftp -u " + Quote(server.user + "," + server.password) + " -e " +
           Quote(server.lftpSettings + "set net:max-retries 1; mirror -R --no-perms " + options + many.folder +
                 " lftp-copy; quit") +
           " " + server.lftpSite + " >/dev/null";
}

// sitecopy keeps what it has sent in a store of its own; --init, which
// costs nothing on the server, has it take the server for empty.
std::string SitecopyUpdate(const Server& server, const Site& many, const std::string& scratch)
{
    const std::string rc = scratch + "/sitecopyrc", store = scratch + "/sitecopy";
    std::filesystem::create_directories(store);
    std::filesystem::permissions(store, std::filesystem::perms::owner_all);
    {
        std::ofstream out(rc, std::ios::trunc);
        out << "site bench\n  server 127.0.0.1\n  port " << server.port << "\n  username " << server.user
            << "\n  password " << server.password << "\n  local " << many.folder
            << "/\n  remote ~/sitecopy-copy/\n" << (server.active ? "  ftp nopasv\n" : "");
    }
    std::filesystem::permissions(rc, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    const std::string sitecopy = "sitecopy --rcfile=" + Quote(rc) + " --storepath=" + Quote(store);
    return sitecopy + " --init bench >/dev/null && " + sitecopy + " --update bench >/dev/null";
}

bool Installed(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null").c_str()) == 0;
}

struct Timings {
    std::vector<Run> runs;
    // The median of the runs that left every file in place: one that
    // stopped halfway is quick for the wrong reason.
    std::optional<double> Median() const
    {
        std::vector<double> whole;
        for (const Run& run : runs)
            if (run.whole)
                whole.push_back(run.seconds);
        if (whole.empty())
            return std::nullopt;
        std::sort(whole.begin(), whole.end());
        return whole[whole.size() / 2];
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
    if (!row.ours.Median() || !row.theirs.Median()) {
        const std::string failed = row.ours.Median() ? row.other : "Tolvark";
        std::printf("%-5s %-12s %-16s no run of %s succeeded\n", row.scheme.c_str(), row.server.c_str(),
                    row.what.c_str(), failed.c_str());
        return;
    }
    const double oursBest = *row.ours.Median(), theirsBest = *row.theirs.Median();
    const double ours = row.amount / oursBest, theirs = row.theirAmount / theirsBest;
    const double ratio = ours / theirs;
    char target[32] = "-";
    if (row.target > 0)
        std::snprintf(target, sizeof target, ">= %.2f %s", row.target, ratio >= row.target ? "met" : "MISSED");
    std::printf("%-5s %-12s %-16s %7.2f s %7.1f %-7s  %-26s %7.2f s %7.1f %-7s  %5.2f  %s\n", row.scheme.c_str(),
                row.server.c_str(), row.what.c_str(), oursBest, ours, row.unit.c_str(), row.other.c_str(), theirsBest,
                theirs, row.unit.c_str(), ratio, target);
}

void PrintRuns(const Row& row)
{
    std::printf("  %s %s, %s:\n    Tolvark: %s\n    %s: %s\n", row.scheme.c_str(), row.server.c_str(),
                row.what.c_str(), Runs(row.ours).c_str(), row.other.c_str(), Runs(row.theirs).c_str());
}

struct Options {
    int runs = 3;
    bool bigFile = true;
    std::size_t bigMiB = 256;
    int smallFiles = 2000;
    bool delayedLink = false; // the link has a delay: lftp's parallel mirror joins in
};

// Runs each case options.runs times, Tolvark and the others in turn, so
// that whatever else loads the machine meanwhile falls on all of them
// alike. curlFiles is how many of the small files curl sends in its runs:
// all of them may take curl too long.
std::vector<Row> Bench(const Server& server, const Site& big, const Site& many, std::size_t curlFiles,
                       const std::string& scratch, const Options& options)
{
    std::printf("%s: %s at %s\n", server.scheme.c_str(), server.name.c_str(), server.host.c_str());
    const bool ftp = server.scheme == "ftp";
    const double mib = static_cast<double>(big.bytes) / (1 << 20);
    const Site curlSite = many.Head(curlFiles);
    const double files = static_cast<double>(many.files.size());
    const double curlFilesSent = static_cast<double>(curlSite.files.size());
    const std::string small = std::to_string(many.files.size()) + " small files";
    const std::string bigName = std::to_string(options.bigMiB) + " MiB file";
    const bool sftp = server.scheme == "sftp";
    const bool withSftp = !server.sftpBatch.empty();
    Row bigFile{server.scheme, server.name, bigName, "curl -T", "MiB/s", mib, mib, {}, {},
                ftp ? 0.9 : sftp ? 0 : 0.95};
    Row bigSftp{server.scheme, server.name, bigName, "sftp -b put", "MiB/s", mib, mib, {}, {}, 1.0};
    Row lftp{server.scheme, server.name, small, "lftp mirror -R", "files/s", files, files, {}, {},
             options.delayedLink && ftp ? 3.0 : 1.5};
    Row manySftp{server.scheme, server.name, small, "sftp -b put *", "files/s", files, files, {}, {}, 0};
    Row lftpParallel{server.scheme, server.name, small, "lftp mirror -R --parallel=4", "files/s", files, files, {},
                     {}, 1.0};
    Row sitecopy{server.scheme, server.name, small, "sitecopy --update", "files/s", files, files, {}, {}, 0};
    Row curlMany{server.scheme,
                 server.name,
                 small,
                 curlSite.files.size() == many.files.size()
                     ? std::string("curl -K, one connection")
                     : "curl -K, first " + std::to_string(curlSite.files.size()),
                 "files/s",
                 files,
                 curlFilesSent,
                 {},
                 {},
                 ftp && !options.delayedLink ? 1.0 : 0};
    const bool withSitecopy = ftp && Installed("sitecopy");
    const std::string bigCommand = options.bigFile ? CurlBig(server, big) : "";
    const std::string manyCommand = CurlMany(server, curlSite, scratch + "/curl-" + server.scheme + ".conf");
    const std::string lftpCommand = LftpMirror(server, many);
    const std::string lftpParallelCommand = LftpMirror(server, many, "--parallel=4 ");
    const std::string sitecopyCommand = withSitecopy ? SitecopyUpdate(server, many, scratch) : "";
    const std::string bigSftpCommand =
        withSftp && options.bigFile
            ? SftpBatch(server, "put " + Quote(big.folder + "/" + big.files[0]) + " sftp-copy/\n",
                        scratch + "/sftp-big.batch")
            : "";
    const std::string manySftpCommand =
        withSftp ? SftpBatch(server, "lcd " + Quote(many.folder) + "\ncd sftp-copy\nput *\n",
                             scratch + "/sftp-many.batch")
                 : "";
    for (int i = 0; i < options.runs && options.bigFile; ++i) {
        bigFile.ours.runs.push_back(TimeTolvark(server, big));
        bigFile.theirs.runs.push_back(TimeCommand(server, bigCommand, "/curl-copy", big, "curl -T"));
        if (withSftp)
            bigSftp.theirs.runs.push_back(TimeCommand(server, bigSftpCommand, "/sftp-copy", big, "sftp -b"));
    }
    bigSftp.ours = bigFile.ours;
    for (int i = 0; i < options.runs; ++i) {
        lftp.ours.runs.push_back(TimeTolvark(server, many));
        lftp.theirs.runs.push_back(TimeCommand(server, lftpCommand, "/lftp-copy", many, "lftp"));
        curlMany.theirs.runs.push_back(TimeCommand(server, manyCommand, "/curl-copy", curlSite, "curl -K"));
        if (options.delayedLink)
            lftpParallel.theirs.runs.push_back(
                TimeCommand(server, lftpParallelCommand, "/lftp-copy", many, "lftp --parallel=4"));
        if (withSitecopy)
            sitecopy.theirs.runs.push_back(
                TimeCommand(server, sitecopyCommand, "/sitecopy-copy", many, "sitecopy"));
        if (withSftp)
            manySftp.theirs.runs.push_back(TimeCommand(server, manySftpCommand, "/sftp-copy", many, "sftp -b"));
    }
    curlMany.ours = lftpParallel.ours = sitecopy.ours = manySftp.ours = lftp.ours;
    ClearServer(server);
    std::vector<Row> rows;
    if (options.bigFile)
        rows.push_back(bigFile);
    if (options.bigFile && withSftp)
        rows.push_back(bigSftp);
    rows.push_back(lftp);
    if (withSftp)
        rows.push_back(manySftp);
    if (options.delayedLink)
        rows.push_back(lftpParallel);
    if (withSitecopy)
        rows.push_back(sitecopy);
    rows.push_back(curlMany);
    return rows;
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

// The run alone, the scan done before it, against whatever record the
// state file holds; returns its seconds, and says if it sent other than
// `files` files.
double TimeRunOnly(const Server& server, const std::string& folder, std::size_t files)
{
    ClearServer(server);
    BenchOwner owner;
    CChangeTracker tracker(false);
    CUploadTask task(&owner, tracker);
    task.SetLogin({server.host, server.user, server.password});
    tracker.SetFolderAndRescan(folder);
    if (tracker.ToSend().size() != files)
        std::fprintf(stderr, "  %zu files to send, not %zu\n", tracker.ToSend().size(), files);
    const double start = Now();
    task.Start();
    owner.Wait();
    const double seconds = Now() - start;
    task.WaitUntilIdle();
    if (owner.Last() != "Done" || owner.filesSent != files)
        std::fprintf(stderr, "  the run ended with \"%s\" after %zu files\n", owner.Last().c_str(),
                     owner.filesSent.load());
    return seconds;
}

std::vector<std::pair<std::string, std::size_t>> Pages(int count, std::mt19937& random)
{
    std::vector<std::pair<std::string, std::size_t>> pages;
    for (int i = 0; i < count; ++i)
        pages.emplace_back("page" + std::to_string(i) + ".htm", 1024 + random() % (15 * 1024));
    return pages;
}

double MedianOf(int runs, const std::function<double()>& measure)
{
    std::vector<double> seconds;
    for (int i = 0; i < runs; ++i)
        seconds.push_back(measure());
    std::sort(seconds.begin(), seconds.end());
    return seconds[seconds.size() / 2];
}

// Whether a file costs the same however many go, and however many the
// record holds already.
void Scale(const Server& server, const std::string& scratch, int runs, std::mt19937& random)
{
    std::printf("\nScale: %s on %s, the run alone (its scan before it), median of %d runs where shown\n",
                server.name.c_str(), server.host.c_str(), runs);
    double perFileAt2000 = 0;
    for (int count : {2000, 10000, 50000}) {
        const Site site = MakeSite(scratch + "/scale", Pages(count, random), random);
        const double seconds = MedianOf(count == 2000 ? runs : 1, [&] {
            std::filesystem::remove(GetStateFilePath());
            return TimeRunOnly(server, site.folder, site.files.size());
        });
        const double perFile = seconds / count * 1000;
        if (count == 2000)
            perFileAt2000 = perFile;
        std::printf("  %6d files: %7.2f s, %.3f ms a file (%.2f of the time a file at 2,000)%s\n", count, seconds,
                    perFile, perFile / perFileAt2000, count == 2000 ? "" : ", one run");
        std::filesystem::remove_all(site.folder);
    }

    // 98,000 files the record has, and 2,000 changed since.
    const std::string recorded = scratch + "/recorded";
    const Site unchanged = MakeSite(recorded, [] {
        std::vector<std::pair<std::string, std::size_t>> files;
        for (int i = 0; i < 98000; ++i)
            files.emplace_back("old" + std::to_string(i) + ".htm", 100);
        return files;
    }(), random);
    const std::vector<std::pair<std::string, std::size_t>> changed = Pages(2000, random);
    MakeSite(recorded, changed, random);
    const Site alone = MakeSite(scratch + "/alone", changed, random);
    const double withRecord = MedianOf(runs, [&] {
        std::filesystem::remove(GetStateFilePath());
        {
            CChangeTracker tracker(false);
            tracker.SetFolderAndMarkUpToDate(recorded);
        }
        // A second later and rewritten: changed for the scan.
        for (const auto& [name, size] : changed)
            SetFileTime(recorded + "/" + name, std::time(nullptr) + 10);
        return TimeRunOnly(server, recorded, changed.size());
    });
    const double withoutRecord = MedianOf(runs, [&] {
        std::filesystem::remove(GetStateFilePath());
        return TimeRunOnly(server, alone.folder, changed.size());
    });
    std::printf("  2,000 changed files against a record of 100,000: %.2f s; against an empty record: %.2f s "
                "(%.2f of it; target at most 1.10)\n",
                withRecord, withoutRecord, withRecord / withoutRecord);
    std::filesystem::remove_all(recorded);
    std::filesystem::remove_all(alone.folder);
    std::filesystem::remove(GetStateFilePath());
}

// The host key goes where Tolvark, curl and lftp's ssh each look for it.
// ssh takes the home folder from the password database, not from HOME, and
// would read the user's own configuration and keys: it is told to read
// none, and to take keys from the agent only where the server wants keys.
void TrustSftpServer(Server& server, const std::string& knownHostsLine, const std::string& home, bool keys)
{
    AppendKnownHost(TolvarksKnownHostsFile(), knownHostsLine);
    const std::string knownHosts = home + "/.ssh/known_hosts";
    AppendKnownHost(knownHosts, knownHostsLine);
    const std::string ssh = "-F /dev/null -o UserKnownHostsFile=" + knownHosts + " -o GlobalKnownHostsFile=/dev/null" +
                            (keys ? "" : " -o PubkeyAuthentication=no");
    server.lftpSettings = "set sftp:auto-confirm yes; set sftp:connect-program \"ssh -a -x " + ssh + "\"; ";
    if (keys)
        server.sftpBatch = "sftp -q " + ssh + " -P " + std::to_string(server.port);
}

// The account as whom Debian's ProFTPD writes the test's files.
constexpr unsigned kProftpdUser = 65534;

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
    bool pyftpdlib = false, scale = false;
    std::vector<std::string> schemes;
    Options options;
    options.delayedLink = ::getenv("SHAPED_LINK_DELAY") && *::getenv("SHAPED_LINK_DELAY");
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "pyftpdlib")
            pyftpdlib = true;
        else if (word == "ftp" || word == "ftps" || word == "sftp")
            schemes.push_back(word);
        else if (word == "small")
            options.bigFile = false;
        else if (word == "scale")
            scale = true;
        else if (word.rfind("runs=", 0) == 0 && std::atoi(word.c_str() + 5) > 0)
            options.runs = std::atoi(word.c_str() + 5);
        else if (word.rfind("files=", 0) == 0 && std::atoi(word.c_str() + 6) > 0)
            options.smallFiles = std::atoi(word.c_str() + 6);
        else if (word.rfind("big=", 0) == 0 && std::atoi(word.c_str() + 4) > 0)
            options.bigMiB = static_cast<std::size_t>(std::atoi(word.c_str() + 4));
        else {
            std::fprintf(stderr,
                         "usage: %s [ftp] [ftps] [sftp] [pyftpdlib] [small] [scale] [runs=N] [files=N] [big=MiB]\n",
                         argv[0]);
            return 2;
        }
    }
    if (schemes.empty() && !scale)
        schemes = {"ftp", "ftps", "sftp"};
    auto wanted = [&](const char* scheme) {
        return std::find(schemes.begin(), schemes.end(), scheme) != schemes.end();
    };
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // figures as they come, on a run of minutes
    char pattern[] = "/tmp/tolvark-clients-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    ::setenv("TOLVARK_TEST_ROOT", root.c_str(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").c_str(), 1);
    // curl looks host keys up in $HOME/.ssh/known_hosts; ssh ignores HOME
    // and is told its file below.
    const std::string home = root + "/home";
    std::filesystem::create_directories(home + "/.ssh");
    ::setenv("HOME", home.c_str(), 1);
    const char* delay = ::getenv("SHAPED_LINK_DELAY");
    std::printf("%s, %ld processors online, load average at the start %s\n",
                options.delayedLink ? ("Loopback at " + std::string(::getenv("SHAPED_LINK_RATE")) + " with " +
                                       delay + " each way")
                                          .c_str()
                                    : "Loopback",
                ::sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());

    std::mt19937 random(7);
    const Site big = options.bigFile ? MakeSite(root + "/big", {{"big.bin", options.bigMiB << 20}}, random) : Site{};
    const Site many = MakeSite(root + "/many", Pages(options.smallFiles, random), random);

    const TestCertificates& certificates = TestCertificates::Shared();
    // The run checks certificates against the store OpenSSL's SSL_CERT_FILE
    // names; curl and lftp are told the authority outright.
    ::setenv("SSL_CERT_FILE", certificates.Authority().c_str(), 1);
    std::vector<Row> rows;
    for (const char* scheme : {"ftp", "ftps"}) {
        if (!wanted(scheme) && !(scale && std::string(scheme) == "ftp"))
            continue;
        const bool tls = std::string(scheme) == "ftps";
        std::unique_ptr<VsftpdServer> vsftpd;
        std::unique_ptr<FtpServer> python;
        Server server{scheme, "", "", "", "", "", "", "", "", ""};
        if (!pyftpdlib) {
            try {
                VsftpdServerOptions vsftpdOptions;
                if (tls) {
                    vsftpdOptions.tlsCertificate = certificates.Good().certificate;
                    vsftpdOptions.tlsKey = certificates.Good().key;
                }
                vsftpd = std::make_unique<VsftpdServer>(vsftpdOptions);
                server.name = "vsftpd";
                server.user = vsftpd->User();
                server.password = vsftpd->Password();
                server.root = vsftpd->Root();
                server.port = vsftpd->Port();
            } catch (const std::runtime_error& e) {
                std::printf("vsftpd left out: %s\n", e.what());
            }
        }
        if (!vsftpd) {
            FtpServerOptions pythonOptions;
            if (tls) {
                pythonOptions.tlsCertificate = certificates.Good().certificate;
                pythonOptions.tlsKey = certificates.Good().key;
                pythonOptions.tlsRequired = true;
            }
            python = std::make_unique<FtpServer>(pythonOptions);
            server.name = "pyftpdlib";
            server.user = python->User();
            server.password = python->Password();
            server.root = python->Root();
            server.port = python->Port();
        }
        // The certificate names localhost.
        const std::string address = (tls ? "localhost:" : "127.0.0.1:") + std::to_string(server.port);
        server.lftpSite = address;
        server.url = "ftp://" + address;
        if (tls) {
            server.host = "ftps://" + address;
            server.curlOptions = "--ssl-reqd --cacert " + Quote(certificates.Authority());
            server.lftpSettings = "set ftp:ssl-force true; set ftp:ssl-protect-data true; set ftp:passive-mode on; "
                                  "set ssl:ca-file " + certificates.Authority() + "; ";
        } else {
            server.host = address;
            server.active = true;
            server.curlOptions = "--ftp-port -";
            server.lftpSettings = "set ftp:passive-mode off; ";
        }
        if (wanted(scheme)) {
            // curl 7.88 at times waits out its poll between a passive reply
            // and the data connection over TLS, up to a second a file, the
            // more often the quicker the server: a tenth of the files show
            // its rate in minutes rather than an hour.
            const std::vector<Row> some =
                Bench(server, big, many, many.files.size() / (tls ? 10 : 1), root, options);
            rows.insert(rows.end(), some.begin(), some.end());
        }
        if (tls && wanted(scheme) && !pyftpdlib) {
            try {
                ProftpdServer proftpd(
                    {.tlsCertificate = certificates.Good().certificate, .tlsKey = certificates.Good().key});
                const std::string proftpdAddress = "localhost:" + std::to_string(proftpd.Port());
                Server other = server;
                other.name = "ProFTPD";
                other.user = proftpd.User();
                other.password = proftpd.Password();
                other.root = proftpd.Root();
                other.port = proftpd.Port();
                other.host = "ftps://" + proftpdAddress;
                other.lftpSite = proftpdAddress;
                other.url = "ftp://" + proftpdAddress;
                other.folderOwner = kProftpdUser;
                const std::vector<Row> some = Bench(other, big, many, many.files.size() / 10, root, options);
                rows.insert(rows.end(), some.begin(), some.end());
            } catch (const std::runtime_error& e) {
                std::printf("ProFTPD left out: %s\n", e.what());
            }
        }
        if (scale && !tls)
            Scale(server, root, options.runs, random);
    }
    if (wanted("sftp")) {
        SftpServer asyncssh;
        Server sftp{"sftp", "asyncssh", asyncssh.HostField(), asyncssh.User(), asyncssh.Password(), asyncssh.Root(),
                    asyncssh.HostField(), "", asyncssh.HostField(), ""};
        TrustSftpServer(sftp, asyncssh.KnownHostsLine(), home, false);
        const std::vector<Row> some = Bench(sftp, big, many, many.files.size(), root, options);
        rows.insert(rows.end(), some.begin(), some.end());
        try {
            SshdServer sshd;
            SshAgent agent;
            const SshKeyPair key = MakeSshKey(root + "/client-key", "ed25519");
            agent.Add(key);
            sshd.Authorize(key);
            ::setenv("SSH_AUTH_SOCK", agent.Socket().c_str(), 1);
            // The login directory is not the account's home: curl's path
            // is absolute.
            Server openssh{"sftp", "OpenSSH sshd", sshd.HostField(), sshd.User(), "", sshd.Root(),
                           sshd.HostField() + sshd.Root(), "", sshd.HostField(), ""};
            openssh.port = sshd.Port();
            TrustSftpServer(openssh, sshd.KnownHostsLine(), home, true);
            const std::vector<Row> more = Bench(openssh, big, many, many.files.size(), root, options);
            rows.insert(rows.end(), more.begin(), more.end());
            ::unsetenv("SSH_AUTH_SOCK");
        } catch (const std::runtime_error& e) {
            std::printf("OpenSSH's sshd left out: %s\n", e.what());
        }
    }

    if (!rows.empty()) {
        std::printf("\nMedian of %d runs each, of those that succeeded; the ratio is Tolvark's rate over the "
                    "other client's.\n",
                    options.runs);
        std::printf("%-5s %-12s %-16s %-25s  %-52s  %5s  %s\n", "", "server", "case", "Tolvark", "other client",
                    "ratio", "target");
        for (const Row& row : rows)
            PrintRow(row);
        std::printf("Every run:\n");
        for (const Row& row : rows)
            PrintRuns(row);
    }
    std::printf("Load average at the end %s\n", LoadAverage().c_str());

    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("Peak memory: the benchmark with Tolvark's runs %.1f MiB",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    ::getrusage(RUSAGE_CHILDREN, &usage);
    std::printf(", the largest other client or server that has ended %.1f MiB\n",
                static_cast<double>(usage.ru_maxrss) / 1024.0);
    ::unsetenv("SSL_CERT_FILE");
    std::filesystem::remove_all(root);
    return 0;
}

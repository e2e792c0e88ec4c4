/*
 * Runs Tolvark's work from a command line, on the window's settings and its record of sent files.
 * RunCompanion parses the arguments into Options, reads the stored settings, lets environment
 * variables replace the password and the key passphrase, and takes the lock on the state file. It
 * then scans the page folder with a CChangeTracker and hands it to one of Status, MarkUpToDate,
 * DryRun or Send. Send runs a CUploadTask whose CConsoleOwner reports from the worker thread,
 * while the main thread polls that owner and turns SIGINT or SIGTERM into a stop. Every path ends
 * in one of the ExitStatus values.
 */
#include "app/companion/Companion.h"

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>

#include "app/companion/ConsoleOwner.h"
#include "framework/files/StateLock.h"
#include "framework/files/TextConversion.h"
#include "framework/commandline/CommandLine.h"
#include "framework/net/InternetSession.h"
#include "framework/settings/SettingsStore.h"
#include "ui/ChangeSummary.h"
#include "ui/ServerSettings.h"
#include "ui/StoredSettings.h"
#include "upload/ProgressFormat.h"
#include "upload/UploadTask.h"

namespace {

// The window's settings store and keyring entries: the program is TOLVARK
// of Kestrin, whatever this one is called.
constexpr const char* kCompany = "Kestrin";
// Used to find the settings store, the stored settings and the keyring passphrases, so this
// program reads what the window wrote.
constexpr const char* kWindowProgram = "TOLVARK";
// Prefixes each error line, and is the holder name the state lock gives to other programs.
constexpr const char* kName = "tolvark-sync";

// kSomethingToDo doubles as the failure status of mark-up-to-date when the record cannot be saved.
enum ExitStatus {
    kNothingToDo = 0,
    kSomethingToDo = 1,
    kUsage = 2,
    kFilesNotSent = 3,
    kNoConnection = 4,
    kNoPageFolder = 66,  // EX_NOINPUT: the page folder cannot be read
    kInUse = 75,         // EX_TEMPFAIL: try again later
    kInterrupted = 130,  // 128 + SIGINT, as a shell reports it
};

// Set by the signal handler and read by Send's polling loop on the main thread.
std::atomic<int> g_interrupted{0};

// Only sets the flag; the stop itself is asked for from Send's loop, outside the handler.
void OnInterrupt(int)
{
    g_interrupted = 1;
}

// Returns its status so callers can write return Fail(...); the line reads "tolvark-sync: text".
int Fail(int status, const std::string& text)
{
    std::cerr << kName << ": " << text << std::endl;
    return status;
}

// Drops every carriage return and keeps all else: "a\r\nb" becomes "a\nb".
std::string WithLineFeeds(const std::string& text)
{
    std::string lines;
    for (char c : text)
        if (c != '\r')
            lines += c;
    return lines;
}

// Empty strings mean the option was not given.
struct Options {
    std::string command;
    bool dryRun = false;
    bool quiet = false;
    bool verbose = false;
    std::string settingsFile;
    std::string stateFile;
    std::string passwordVariable;
    std::string passphraseVariable;
};

// One line on stderr and status 2 for anything it cannot use.
int ParseCommandLine(const std::vector<std::string>& arguments, Options& options)
{
    CCommandLine commandLine(QStringLiteral(
        "Keeps a web site on a server in step with a local folder, as Tolvark's window does, without a window.\n\n"
        "Commands:\n"
        "  status            the files to send and to delete; exit status 1 when there are any\n"
        "  send              sends the files to send\n"
        "  mark-up-to-date   records the folder as up to date without sending"));
    QCommandLineParser& parser = commandLine.Parser();
    parser.addPositionalArgument(QStringLiteral("command"), QStringLiteral("status, send or mark-up-to-date"));
    const QCommandLineOption dryRun(QStringLiteral("dry-run"),
                                    QStringLiteral("With send: lists what would go, sends and records nothing."));
    const QCommandLineOption settings(QStringLiteral("settings"),
                                      QStringLiteral("The settings file to use instead of Tolvark's."),
                                      QStringLiteral("file"));
    const QCommandLineOption state(QStringLiteral("state"),
                                   QStringLiteral("The record of sent files to use instead of Tolvark's."),
                                   QStringLiteral("file"));
    const QCommandLineOption quiet({QStringLiteral("q"), QStringLiteral("quiet")},
                                   QStringLiteral("Says nothing but errors."));
    const QCommandLineOption verbose(QStringLiteral("verbose"),
                                     QStringLiteral("Shows the conversation with the server (the password as ****)."));
    const QCommandLineOption passwordVariable(
        QStringLiteral("password-env"), QStringLiteral("Takes the password from this environment variable."),
        QStringLiteral("name"));
    const QCommandLineOption passphraseVariable(
        QStringLiteral("passphrase-env"),
        QStringLiteral("Takes the passphrase of an SSH key from this environment variable."), QStringLiteral("name"));
    parser.addOptions({dryRun, settings, state, quiet, verbose, passwordVariable, passphraseVariable});

    QStringList qArguments;
    for (const std::string& argument : arguments)
        qArguments << QString::fromLocal8Bit(argument.c_str());
    // When Parse yields a status, the run ends with it as is.
    if (const std::optional<int> status = commandLine.Parse(qArguments))
        return *status;
    const QStringList positional = parser.positionalArguments();
    // "status send" is refused as "one command at a time"; no word at all as "no command".
    if (positional.size() != 1)
        return commandLine.Refuse(positional.empty() ? QStringLiteral("no command")
                                                     : QStringLiteral("one command at a time"));
    options.command = positional.front().toStdString();
    if (options.command != "status" && options.command != "send" && options.command != "mark-up-to-date")
        return commandLine.Refuse(QStringLiteral("unknown command '%1'").arg(positional.front()));
    options.dryRun = parser.isSet(dryRun);
    // For example "status --dry-run" ends with status 2 before anything is scanned.
    if (options.dryRun && options.command != "send")
        return Fail(kUsage, "--dry-run goes with send only");
    options.quiet = parser.isSet(quiet);
    options.verbose = parser.isSet(verbose);
    // The checks run in order, so a line with both faults reports only the first.
    if (options.quiet && options.verbose)
        return Fail(kUsage, "--quiet and --verbose exclude each other");
    options.settingsFile = parser.value(settings).toStdString();
    options.stateFile = parser.value(state).toStdString();
    options.passwordVariable = parser.value(passwordVariable).toStdString();
    options.passphraseVariable = parser.value(passphraseVariable).toStdString();
    // -1 is the only value meaning go on; RunCompanion ends the program on any status of 0 or
    // more.
    return -1;
}

int Status(CChangeTracker& tracker, const std::string& folder)
{
    // Status only looks: the tracker is told to leave its state file as it is before the summary
    // is printed.
    tracker.LeaveStateFileAsItIs();
    std::cout << WithLineFeeds(FormatChangeSummary(folder, tracker)) << std::flush;
    // Deletions count too, so a folder with only vanished files still gives 1.
    return tracker.ToSend().empty() && tracker.ToDelete().empty() ? kNothingToDo : kSomethingToDo;
}

int DryRun(CChangeTracker& tracker)
{
    tracker.LeaveStateFileAsItIs();
    for (const FileEntry& entry : tracker.ToSend())
        std::cout << PrintableName(entry.m_strName) << '\t' << FormatSize(entry.m_dwSize) << '\n';
    std::cout << std::flush;
    return tracker.ToSend().empty() && tracker.ToDelete().empty() ? kNothingToDo : kSomethingToDo;
}

int MarkUpToDate(CChangeTracker& tracker, const std::string& folder)
{
    // The record is written here; a failure text from the save turns into status 1 and one stderr
    // line.
    tracker.SetFolderAndMarkUpToDate(folder);
    if (!tracker.SaveFailure().empty())
        return Fail(kSomethingToDo, tracker.SaveFailure());
    return kNothingToDo;
}

// As the window's Send: the run on its worker, Ctrl+C as Cancel.
int Send(CUploadTask& task, CConsoleOwner& owner)
{
    // The handlers are set only for send, so status and mark-up-to-date keep the default Ctrl+C.
    std::signal(SIGINT, OnInterrupt);
    std::signal(SIGTERM, OnInterrupt);
    if (!task.Start())
        return Fail(kNoConnection, "the run could not start");
    bool stopping = false;
    // Polls every 50 ms. The first signal calls Stop(false) once; later signals leave the stopping
    // run alone.
    while (!owner.WaitFinished(std::chrono::milliseconds(50)))
        if (g_interrupted && !stopping) {
            stopping = true;
            task.Stop(false);
        }
    // Waits for the worker to go idle after the finish signal, before the report is read.
    task.WaitUntilIdle();
    const UploadReport& report = task.Report();
    switch (report.outcome) {
    case UploadReport::Outcome::nothingToSend:
        return kNothingToDo;
    case UploadReport::Outcome::cancelled:
        return kInterrupted;
    case UploadReport::Outcome::failed:
    // A failed connection and a server that was not trusted both give status 4.
    case UploadReport::Outcome::notTrusted:
        return kNoConnection;
    case UploadReport::Outcome::done:
        break;
    }
    // A run that sent everything but could not save the record still gives 3, as the next run
    // would send again.
    const bool recorded = task.Tracker().SaveFailure().empty();
    return report.notSent.empty() && recorded ? kNothingToDo : kFilesNotSent;
}

} // namespace

int RunCompanion(const std::vector<std::string>& arguments)
{
    Options options;
    // A status from parsing, 0 for help included, ends the program here.
    if (const int status = ParseCommandLine(arguments, options); status >= 0)
        return status;
    if (!InitInternet())
        return Fail(kNoConnection, "the network layer did not start");

    // --settings replaces the whole store; without it the window's store path for Kestrin's
    // TOLVARK is used.
    CSettingsStore store(options.settingsFile.empty() ? CSettingsStore::PathFor(kCompany, kWindowProgram)
                                                      : options.settingsFile);
    StoredSettings settings = ReadStoredSettings(store, kWindowProgram);
    // An unset variable gives status 2; a set but empty one gives an empty password.
    if (!options.passwordVariable.empty()) {
        const char* password = std::getenv(options.passwordVariable.c_str());
        if (!password)
            return Fail(kUsage, "the environment variable " + options.passwordVariable + " is not set");
        settings.password = password;
    }
    std::optional<std::string> passphrase;
    if (!options.passphraseVariable.empty()) {
        const char* given = std::getenv(options.passphraseVariable.c_str());
        if (!given)
            return Fail(kUsage, "the environment variable " + options.passphraseVariable + " is not set");
        passphrase = given;
    }
    // Checked after the overrides, since the user name comes only from the store.
    if (settings.user.empty())
        return Fail(kUsage, "no login in " + store.Path() + "; start Tolvark once, or give it [HostData] User=");
    // Set before the lock is taken, so the lock covers the record actually used.
    if (!options.stateFile.empty())
        SetStateFilePath(options.stateFile);

    // The lock lives until RunCompanion returns, over the scan and the whole run.
    const CStateLock lock(GetStateFilePath(), kName);
    if (!lock.Held())
        return Fail(kInUse, "the record of sent files, " + GetStateFilePath() + ", is in use by " + lock.Holder());

    // The window keeps in the keyring the passphrases it was given.
    CConsoleOwner owner(store, settings.host, options.quiet, [passphrase](const std::string& keyFile) {
        // A passphrase from --passphrase-env answers for every key file; without one, the keyring
        // entry for that key file is read.
        return passphrase ? passphrase : ReadKeyPassphrase(kWindowProgram, keyFile);
    });
    CChangeTracker tracker(false);
    // Set before the rescan, so the scan honours it.
    tracker.SetSubfolders(settings.subfolders);
    tracker.SetFolderAndRescan(settings.pageFolder);
    // Scan problems are reported but do not end the run; only a problem with the page folder does.
    for (const std::string& problem : tracker.ScanProblems())
        std::cerr << kName << ": " << problem << '\n';
    // Whatever the command, nothing is told or written of a folder that
    // could not be looked at: its files would all read as vanished.
    if (!tracker.PageFolderProblem().empty()) {
        // Keeps this scan out of the record before the run ends with status 66.
        tracker.LeaveStateFileAsItIs();
        return kNoPageFolder;
    }

    if (options.command == "status")
        return Status(tracker, settings.pageFolder);
    if (options.command == "mark-up-to-date")
        return MarkUpToDate(tracker, settings.pageFolder);
    // The parser has already refused --dry-run with any command other than send.
    if (options.dryRun)
        return DryRun(tracker);
    // The login is built only on the send path; the other commands never connect.
    UploadLogin login{settings.host, settings.user, settings.password, ReadServerChoices(store, settings.host)};
    // The conversation goes to stderr, so stdout stays free for the other output.
    if (options.verbose)
        login.conversation = [](const std::string& line) { std::cerr << line << '\n'; };
    // owner and tracker are declared before task, so both outlive it.
    CUploadTask task(&owner, tracker);
    task.SetLogin(std::move(login));
    return Send(task, owner);
}

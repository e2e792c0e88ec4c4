// The run through the real window (offscreen) against the upload task
// alone, on vsftpd on loopback: 2,000 files of 1 to 16 KiB and one file of
// 256 MiB, median of three runs each; and how long the window takes to
// open the Details dialog once its button is pressed (what Alt+E does), idle
// and in the middle of a run. The press goes into the event queue behind
// whatever the window has still to do, as a key from the desktop would.
// (QTest's own key clicks wait about 100 ms for the offscreen window to be
// active, which would hide the window's own time.) Run it in a network
// namespace of its own, as bench/clients-upload-bench does, so that the
// connections of earlier runs in TIME-WAIT do not slow the later ones.
// Usage: window_upload_bench (built on the window tests' frame).
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

#include "bench/BenchOwner.h"
#include "res/ResourceIds.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestFiles.h"
#include "tests/support/VsftpdServer.h"
#include "tracker/ChangeTracker.h"
#include "ui/MainDlg.h"
#include "upload/UploadTask.h"

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Notes when the Details dialog shows, and closes it again.
class DetailsWatch : public QObject {
public:
    DetailsWatch() { qApp->installEventFilter(this); }
    ~DetailsWatch() override { qApp->removeEventFilter(this); }
    std::optional<Clock::time_point> shown;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(object);
        if (event->type() == QEvent::Show && widget && widget->isWindow() &&
            widget->windowTitle() == "Transfer details" && !shown) {
            shown = Clock::now();
            QMetaObject::invokeMethod(widget, [widget] { widget->close(); }, Qt::QueuedConnection);
        }
        return false;
    }
};

class WindowUploadBench : public GuiTest {
protected:
    void Clear(const VsftpdServer& server) const
    {
        for (const auto& entry : std::filesystem::directory_iterator(server.Root()))
            std::filesystem::remove_all(entry.path());
    }

    // A fresh record and an empty server: every file goes.
    double TaskAlone(const VsftpdServer& server)
    {
        Clear(server);
        std::filesystem::remove(GetStateFilePath());
        BenchOwner owner;
        CChangeTracker tracker(false);
        CUploadTask task(&owner, tracker);
        task.SetLogin({server.HostField(), server.User(), server.Password()});
        tracker.SetFolderAndRescan(m_site);
        const Clock::time_point start = Clock::now();
        task.Start();
        owner.Wait();
        const double seconds = Since(start);
        task.WaitUntilIdle();
        tracker.LeaveStateFileAsItIs();
        return seconds;
    }

    // From the click on Send until the window is idle again, the record
    // and the server emptied before each run.
    std::vector<double> ThroughTheWindow(const VsftpdServer& server, int runs, double& keyIdle, double& keyDuringRun)
    {
        std::filesystem::remove(GetStateFilePath());
        std::vector<double> seconds;
        CMainDlg dlg;
        ModalScript script;
        script.When("Tolvark utility", [&](QWidget& w) {
            keyIdle = KeyLatency(w);
            for (int run = 0; run < runs; ++run) {
                Clear(server);
                // Newer than the record of the last run.
                for (const auto& entry : std::filesystem::directory_iterator(m_site))
                    SetFileTime(entry.path().string(), 1700000000 + run + 1);
                Button(w, IDC_RESCAN)->click();
                const Clock::time_point start = Clock::now();
                Button(w, IDC_SEND)->click();
                if (run == runs - 1) {
                    QTest::qWait(100);
                    keyDuringRun = KeyLatency(w);
                }
                while (Button(w, IDC_SEND)->text() != "&Send")
                    QTest::qWait(1);
                seconds.push_back(Since(start));
                if (TextOf(w, IDC_STATUS) != "Done")
                    std::fprintf(stderr, "the run ended with: %s\n", TextOf(w, IDC_STATUS).c_str());
            }
            Button(w, IDCANCEL)->click();
        });
        dlg.DoModal();
        return seconds;
    }

    // The Details button pressed as Alt+E would press it, after what waits
    // in the queue.
    static double KeyLatency(QWidget& window)
    {
        DetailsWatch watch;
        const Clock::time_point pressed = Clock::now();
        QMetaObject::invokeMethod(
            &window, [&window] { Button(window, IDC_DETAILS)->click(); }, Qt::QueuedConnection);
        while (!watch.shown && Since(pressed) < 10)
            QTest::qWait(1);
        if (!watch.shown) {
            std::fprintf(stderr, "the Details dialog did not show\n");
            return -1;
        }
        return std::chrono::duration<double, std::milli>(*watch.shown - pressed).count();
    }

    void Compare(const char* what, const VsftpdServer& server)
    {
        std::vector<double> task;
        for (int i = 0; i < 3; ++i)
            task.push_back(TaskAlone(server));
        double keyIdle = 0, keyDuringRun = 0;
        const std::vector<double> window = ThroughTheWindow(server, 3, keyIdle, keyDuringRun);
        const double taskMedian = Median(task), windowMedian = Median(window);
        std::printf("%s: task alone %.3f s, through the window %.3f s: the window at %.2f of the task's rate "
                    "(target at least 0.90); Details shown %.1f ms after its button idle, %.1f ms during the run "
                    "(target at most 50)\n",
                    what, taskMedian, windowMedian, taskMedian / windowMedian, keyIdle, keyDuringRun);
    }
};

TEST_F(WindowUploadBench, TheWindowAgainstTheTaskAlone)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    VsftpdServer server;
    std::printf("vsftpd on loopback, median of 3 runs each\n");
    std::mt19937 random(7);
    for (int i = 0; i < 2000; ++i)
        Put("page" + std::to_string(i) + ".htm", RandomBytes(1024 + random() % (15 * 1024), i));
    StoreSettings(server.HostField(), server.User(), server.Password(), m_site);
    Compare("2,000 files of 1 to 16 KiB", server);

    for (const auto& entry : std::filesystem::directory_iterator(m_site))
        std::filesystem::remove(entry.path());
    Put("big.bin", RandomBytes(256u << 20, 1));
    Compare("one file of 256 MiB", server);
}

} // namespace

namespace {

// How long `find` takes to list the folder with every file's size and
// time, as the scan needs them: the least a scan can cost.
double FindListing(const std::string& folder)
{
    const Clock::time_point start = Clock::now();
    if (std::system(("find '" + folder + "' -type f -printf '%s %T@\\n' > /dev/null").c_str()) != 0)
        std::fprintf(stderr, "find failed\n");
    return Since(start);
}

class WindowStartBench : public GuiTest {};

// From making the window until it is on the screen with its summary, for a
// page folder of N files that the record holds (the usual start: nothing
// or little changed), against find's listing of the same folder.
TEST_F(WindowStartBench, TheWindowOpensInLittleMoreThanAListingOfTheFolder)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    StoreSettings("127.0.0.1:21", "webmaster", "secret", m_site);
    int made = 0;
    for (int count : {100000, 1000000}) {
        for (; made < count; ++made)
            WriteFile(m_site + "/page" + std::to_string(made) + ".htm", "x");
        {
            CChangeTracker tracker(false);
            tracker.SetFolderAndMarkUpToDate(m_site);
        }
        std::vector<double> window, find;
        for (int run = 0; run < 3; ++run) {
            find.push_back(FindListing(m_site));
            const Clock::time_point start = Clock::now();
            double shown = 0;
            CMainDlg dlg;
            ModalScript script;
            script.When("Tolvark utility", [&](QWidget& w) {
                shown = Since(start);
                Button(w, IDCANCEL)->click();
            });
            dlg.DoModal();
            window.push_back(shown);
        }
        std::printf("%d files: the window on the screen after %.2f s, find's listing %.2f s: %.2f of it (target at "
                    "most 1.2), median of 3\n",
                    count, Median(window), Median(find), Median(window) / Median(find));
    }
}

} // namespace

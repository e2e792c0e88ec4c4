#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "framework/gui/UiCallQueue.h"

namespace {

// Calls made on a worker, carried out here.
TEST(UiCallQueueTest, CallsRunInOrderAndQuickReportsCollapseToTheLatest)
{
    CUiCallQueue queue;
    std::vector<std::string> seen; // written on this thread only
    std::thread worker([&] {
        queue.Post([&] { seen.push_back("status 1"); });
        for (int i = 0; i < 1000; ++i)
            queue.PostLatest([&, i] { seen.push_back("report " + std::to_string(i)); });
        queue.Post([&] { seen.push_back("status 2"); });
        queue.PostLatest([&] { seen.push_back("report last"); });
    });
    worker.join();
    QCoreApplication::processEvents();
    // The reports between the two statuses collapse into their latest one,
    // which keeps its place.
    EXPECT_EQ(seen, (std::vector<std::string>{"status 1", "report 999", "status 2", "report last"}));
}

TEST(UiCallQueueTest, ACallWaitsUntilItHasRun)
{
    CUiCallQueue queue;
    std::atomic<bool> ran{false};
    std::atomic<bool> returned{false};
    bool result = false;
    std::thread worker([&] {
        result = queue.Call([&] { ran = true; });
        returned = true;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return returned.load(); }, 10000));
    worker.join();
    EXPECT_TRUE(ran);
    EXPECT_TRUE(result);
}

// Holds back the queue's news that calls wait, so that they stay queued
// however long this thread serves its events.
class NewsOfWaitingCalls : public QObject {
public:
    NewsOfWaitingCalls() { QCoreApplication::instance()->installEventFilter(this); }
    ~NewsOfWaitingCalls() override { QCoreApplication::instance()->removeEventFilter(this); }
    bool Came() const { return m_came; }

protected:
    // Only by the receiver: the event itself was made on the worker thread,
    // handed over under locks of Qt's that ThreadSanitizer does not see.
    bool eventFilter(QObject* watched, QEvent*) override
    {
        if (watched->objectName() != QLatin1String("CUiCallQueue"))
            return false;
        m_came = true;
        return true;
    }

private:
    bool m_came = false;
};

TEST(UiCallQueueTest, ClosingLetsAWaitingWorkerGoAndDropsWhatIsQueued)
{
    CUiCallQueue queue;
    std::atomic<int> ran{0};
    bool result = true;
    NewsOfWaitingCalls news;
    std::thread worker([&] { result = queue.Call([&] { ++ran; }); });
    // The news is posted with the worker's call queued and the queue's lock
    // held, which the worker lets go of only by waiting: Close, which takes
    // the lock, finds the worker waiting inside Call.
    ASSERT_TRUE(QTest::qWaitFor([&] { return news.Came(); }, 10000));
    queue.Post([&] { ++ran; });
    // The user-interface thread closes the queue without serving it, as a
    // window does that goes while its worker waits.
    queue.Close();
    worker.join();
    EXPECT_FALSE(result);
    queue.Post([&] { ++ran; });
    queue.PostLatest([&] { ++ran; });
    EXPECT_FALSE(queue.Call([&] { ++ran; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(ran, 0);
}

} // namespace

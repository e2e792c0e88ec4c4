#include <QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "framework/gui/WindowBeacon.h"
#include "tests/gui/GuiTest.h"
#include "tests/support/TestFiles.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class WindowBeaconTest : public GuiTest {
protected:
    void SetUp() override
    {
        GuiTest::SetUp();
        ::setenv("XDG_RUNTIME_DIR", MakeTempFolder().c_str(), 1);
        m_lockFile = MakeTempFolder() + "/Tolvark.cfg.lock";
    }

    // The second start's call, from a thread of its own: the window's
    // answer needs this thread's event loop.
    bool Call()
    {
        std::atomic<int> answer{-1};
        std::thread caller([&] { answer = CallRunningWindow(m_lockFile) ? 1 : 0; });
        const bool ended = QTest::qWaitFor([&] { return answer != -1; }, 10000);
        caller.join();
        EXPECT_TRUE(ended);
        return answer == 1;
    }

    std::string m_lockFile;
};

TEST_F(WindowBeaconTest, ACallBringsTheListeningWindowForward)
{
    int calls = 0;
    const CWindowBeacon beacon(m_lockFile, [&] { ++calls; });
    ASSERT_TRUE(beacon.Listening());
    EXPECT_TRUE(Call());
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Call());
    EXPECT_EQ(calls, 2);
}

// Another program holds the record (tolvark-sync listens for nothing), or
// the window is gone: the call says so at once, and the second start
// shows why it does not open.
TEST_F(WindowBeaconTest, NoWindowListeningAnswersAtOnce)
{
    {
        const CWindowBeacon gone(m_lockFile, [] {});
    }
    const Clock::time_point start = Clock::now();
    EXPECT_FALSE(CallRunningWindow(m_lockFile));
    EXPECT_LT(Clock::now() - start, 1s);
    // A beacon of another record is not this one's.
    const CWindowBeacon other(m_lockFile + "2", [] {});
    EXPECT_FALSE(CallRunningWindow(m_lockFile));
}

// A window that was killed leaves its socket behind; the next window, which
// holds the lock, listens in its place.
TEST_F(WindowBeaconTest, ASocketLeftByAKilledWindowIsTakenOver)
{
    const std::string path = WindowSocketPath(m_lockFile);
    const int left = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(left, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    ASSERT_LT(path.size(), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(left, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(left); // bound, never listened to: what a killed window leaves
    EXPECT_FALSE(CallRunningWindow(m_lockFile));

    int calls = 0;
    const CWindowBeacon beacon(m_lockFile, [&] { ++calls; });
    ASSERT_TRUE(beacon.Listening());
    EXPECT_TRUE(Call());
    EXPECT_EQ(calls, 1);
}

} // namespace

// A server that hangs, on a link whose buffers fill soon: run through
// tests/support/tight-buffers. On loopback's own buffers the SSH window
// would be spent before them, and the test would show nothing.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <thread>

#include "tests/net/FtpTestSupport.h"
#include "tests/support/SshdServer.h"
#include "tests/support/TestTemporaryNames.h"

namespace {

// The server stops reading at all, and the link's buffers fill: the run
// leaves it within the timeout, or within a fraction of a second of a
// cancel, and never waits on a send that cannot end.
TEST(HungServerTest, AServerThatHangsIsLeftWithinTheTimeoutOrACancel)
{
    using namespace std::chrono_literals;
    ASSERT_TRUE(InitInternet());
    for (const bool cancelling : {false, true}) {
        SCOPED_TRACE(cancelling ? "cancelled" : "timed out");
        SshdServer server;
        LogInWithAHomeKey(server);
        std::atomic<std::int32_t> cancel{0};
        CInternetSession session;
        session.SetTimeouts(1s);
        session.SetCancelFlag(cancel);
        auto connection = session.GetFtpConnection(server.HostField(), server.User(), "");
        auto file = connection->OpenFile("big.bin", Temporary("big.bin"));
        auto stopped = std::chrono::steady_clock::now();
        std::thread canceller;
        file->SetProgressListener([&](std::uint64_t) {
            if (canceller.joinable())
                return;
            server.Freeze();
            stopped = std::chrono::steady_clock::now();
            canceller = std::thread([&] {
                if (!cancelling)
                    return;
                std::this_thread::sleep_for(300ms);
                stopped = std::chrono::steady_clock::now();
                cancel = 1;
            });
        });
        const std::string piece = RandomBytes(1 << 20, 5);
        const std::uint32_t error = ErrorCodeOf([&] {
            for (int i = 0; i < 256; ++i)
                file->Write(piece.data(), piece.size());
            file->Close();
        });
        if (canceller.joinable())
            canceller.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
        EXPECT_EQ(error, cancelling ? ERROR_INTERNET_OPERATION_CANCELLED : ERROR_INTERNET_TIMEOUT);
        EXPECT_LT(seconds, cancelling ? 1.0 : 2.5);
        file.reset();
        connection.reset();
    }
}

} // namespace

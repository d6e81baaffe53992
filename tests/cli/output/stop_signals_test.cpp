// The requests to stop, on the platform they are built for (the Windows build runs this under
// wine, where the console's events are handed to the handler directly: wine sends a program
// without a console none). The whole run on the virtual board is in
// tests/cli/cli_signals_test.cpp.
#include "cli/output/stop_signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace {

#ifdef _WIN32

// Ctrl+C sets 130 and lets the program go on; the closing console waits until the program says
// the board is closed, and a later request changes nothing.
TEST(StopSignals, CtrlCStopsAndTheClosedConsoleWaitsForTheClose) {
    const std::atomic<int>& stop = InstallStopHandlers();
    ASSERT_EQ(stop.load(), 0);
    EXPECT_TRUE(OnConsoleEvent(CTRL_C_EVENT));
    EXPECT_EQ(stop.load(), 130);
    EXPECT_EQ(StopName(stop.load()), "Ctrl+C");

    std::future<bool> closing =
        std::async(std::launch::async, [] { return OnConsoleEvent(CTRL_CLOSE_EVENT); });
    EXPECT_EQ(closing.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "the handler returned before the board was closed";
    StopHandled();
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(closing.get());
    EXPECT_EQ(stop.load(), 130) << "the first request wins";
    EXPECT_EQ(StopName(129), "the closing of the console");
    EXPECT_FALSE(OnConsoleEvent(0xFFFF)) << "an event that is no request to stop";
}

#else

// A real signal: the process goes on, the stop value holds 128 + its number, and a later signal
// changes nothing.
TEST(StopSignals, TheFirstSignalSetsTheStatusAndTheProcessGoesOn) {
    const std::atomic<int>& stop = InstallStopHandlers();
    ASSERT_EQ(stop.load(), 0);
    // SA_RESTART: a write or read of a file or device that the signal lands in goes on to its
    // end instead of failing with EINTR.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction installed {};
        ASSERT_EQ(sigaction(signal, nullptr, &installed), 0);
        EXPECT_NE(installed.sa_flags & SA_RESTART, 0) << signal;
        EXPECT_NE(installed.sa_handler, SIG_DFL) << signal;
    }
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_EQ(stop.load(), 143);
    ASSERT_EQ(std::raise(SIGINT), 0);
    ASSERT_EQ(std::raise(SIGHUP), 0);
    EXPECT_EQ(stop.load(), 143);
    EXPECT_EQ(StopName(130), "SIGINT");
    EXPECT_EQ(StopName(143), "SIGTERM");
    EXPECT_EQ(StopName(129), "SIGHUP");
}

#endif

}  // namespace

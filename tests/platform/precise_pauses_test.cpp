// PrecisePauses on a counter and a sleep of this test's own, so that what it asks of the platform
// shows without any wall-clock time: how long it sleeps, when it watches the counter instead, and
// that a wait never ends before its time.

#include "platform/precise_pauses.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A counter in microseconds that moves by kReadingUs on every reading (a spin) and by a sleep's
// length plus `oversleep` on every sleep.
constexpr std::int64_t kReadingUs = 25;

struct FakePlatform {
    static inline std::int64_t now = 0;
    static inline std::int64_t oversleep = 0;
    static inline std::vector<int> sleeps;
    static inline int raises = 0;
    static inline int sleepsBeforeRaise = -1;

    static std::int64_t Now() {
        const std::int64_t reading = now;
        now += kReadingUs;
        return reading;
    }
    static void Sleep(int milliseconds) {
        sleeps.push_back(milliseconds);
        now += std::int64_t{milliseconds} * 1000 + oversleep;
    }
    static void Raise() {
        ++raises;
        sleepsBeforeRaise = static_cast<int>(sleeps.size());
    }
    static void Reset(std::int64_t over) {
        now = 1'000'000;
        oversleep = over;
        sleeps.clear();
        raises = 0;
        sleepsBeforeRaise = -1;
    }
    static SleepCalls Calls() { return {&Now, 1'000'000, &Sleep, &Raise}; }
};

TEST(PrecisePauses, RaisesTheTimerResolutionOnceBeforeAnySleep) {
    FakePlatform::Reset(0);
    PrecisePauses pauses(FakePlatform::Calls());
    pauses.Pause(20);
    pauses.Pause(100);
    pauses.Wait(10'000);
    EXPECT_EQ(FakePlatform::raises, 1);
    EXPECT_EQ(FakePlatform::sleepsBeforeRaise, 0);
}

TEST(PrecisePauses, PauseIsOneSleepOfItsLength) {
    FakePlatform::Reset(0);
    PrecisePauses pauses(FakePlatform::Calls());
    pauses.Pause(20);
    pauses.Pause(0);
    pauses.Pause(-5);
    EXPECT_EQ(FakePlatform::sleeps, std::vector<int>{20});
}

struct WaitCase {
    std::string name;
    int microseconds;
    std::int64_t oversleep;   // how much longer than asked each sleep lasts
    std::vector<int> sleeps;  // what the wait asks for
};

class WaitTest : public testing::TestWithParam<WaitCase> {};

TEST_P(WaitTest, SleepsWhileFarAndEndsNoEarlierThanAsked) {
    const WaitCase& c = GetParam();
    FakePlatform::Reset(c.oversleep);
    PrecisePauses pauses(FakePlatform::Calls());
    const std::int64_t start = FakePlatform::now;
    pauses.Wait(c.microseconds);
    EXPECT_EQ(FakePlatform::sleeps, c.sleeps);
    const std::int64_t waited = FakePlatform::now - start;
    EXPECT_GE(waited, c.microseconds);
    // A spin ends at the first reading past the deadline; a late sleep is all that may overshoot.
    EXPECT_LE(waited, c.microseconds + c.oversleep + 2 * kReadingUs);
}

INSTANTIATE_TEST_SUITE_P(Waits, WaitTest,
                         testing::Values(WaitCase{"SendOfOneVectorOnlySpins", 176, 0, {}},
                                         WaitCase{"JustOverTheMarginOnlySpins", 2'900, 0, {}},
                                         WaitCase{"BlockWriteSleepsThenSpins", 10'000, 0, {8}},
                                         WaitCase{
                                             "LateSleepsAreCaughtByTheMargin", 10'000, 1'500, {8}},
                                         WaitCase{"NothingForZero", 0, 0, {}}),
                         [](const auto& row) { return row.param.name; });

}  // namespace

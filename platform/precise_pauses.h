#pragma once

#include <cstdint>

// How a host on a real platform blocks its thread: the pauses of milliseconds, and the short
// waits for the board that must last what they say. The platform's own functions are the default;
// a test puts counting ones in their place.
struct SleepCalls {
    std::int64_t (*now)();            // a monotonic counter
    std::int64_t ticksPerSecond;      // its rate
    void (*sleep)(int milliseconds);  // at least that long
    // Makes `sleep` keep to the millisecond; null where it does already.
    void (*raiseTimerResolution)();
};

// Linux and the like: the steady clock and nanosleep. Windows: QueryPerformanceCounter, Sleep and
// timeBeginPeriod(1), without which a 20 ms Sleep lasts up to a 15.6 ms timer tick longer.
SleepCalls PlatformSleepCalls();

// Whether a host sleeps its short waits: on a real board it must; the virtual board keeps no time
// of its own, so a host on it skips them.
enum class ShortWaits { kSleep, kSkip };

class PrecisePauses {
public:
    // Raises the timer resolution, where there is one to raise, for the rest of the program's
    // life: it is never lowered again, and the system restores it when the program ends.
    explicit PrecisePauses(const SleepCalls& calls = PlatformSleepCalls());

    // Sleeps for `milliseconds` (nothing for 0 or less).
    void Pause(int milliseconds);
    // Returns once at least `microseconds` have passed on the counter and as soon after as it
    // can: sleeps while more than kSpinMarginMicroseconds are left, then watches the counter.
    void Wait(int microseconds);

    // Covers a sleep that lasts a timer tick longer than asked.
    static constexpr std::int64_t kSpinMarginMicroseconds = 2000;

private:
    SleepCalls calls_;
};

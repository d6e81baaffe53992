#include "platform/precise_pauses.h"

#include <thread>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <timeapi.h>
#else
#include <chrono>
#endif

namespace {

constexpr std::int64_t kMicrosecondsPerSecond = 1'000'000;

#ifdef _WIN32
std::int64_t PerformanceCounter() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

std::int64_t PerformanceFrequency() {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return frequency.QuadPart;
}

void SleepFor(int milliseconds) {
    Sleep(static_cast<DWORD>(milliseconds));
}

void OneMillisecondTimer() {
    timeBeginPeriod(1);
}
#else
std::int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void SleepFor(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
#endif

}  // namespace

SleepCalls PlatformSleepCalls() {
#ifdef _WIN32
    return {&PerformanceCounter, PerformanceFrequency(), &SleepFor, &OneMillisecondTimer};
#else
    return {&SteadyNanoseconds, 1'000'000'000, &SleepFor, nullptr};
#endif
}

PrecisePauses::PrecisePauses(const SleepCalls& calls) : calls_(calls) {
    if (calls_.raiseTimerResolution != nullptr) {
        calls_.raiseTimerResolution();
    }
}

void PrecisePauses::Pause(int milliseconds) {
    if (milliseconds > 0) {
        calls_.sleep(milliseconds);
    }
}

void PrecisePauses::Wait(int microseconds) {
    if (microseconds <= 0) {
        return;
    }
    const std::int64_t tps = calls_.ticksPerSecond;
    // Rounded up, so that the wait is never shorter than asked.
    const std::int64_t ticks =
        (microseconds * tps + kMicrosecondsPerSecond - 1) / kMicrosecondsPerSecond;
    const std::int64_t deadline = calls_.now() + ticks;
    for (std::int64_t left = ticks; left > 0; left = deadline - calls_.now()) {
        const std::int64_t leftMicroseconds = left * kMicrosecondsPerSecond / tps;
        const std::int64_t sleepMilliseconds = (leftMicroseconds - kSpinMarginMicroseconds) / 1000;
        if (sleepMilliseconds > 0) {
            calls_.sleep(static_cast<int>(sleepMilliseconds));
        } else {
            std::this_thread::yield();
        }
    }
}

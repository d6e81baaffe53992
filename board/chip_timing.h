#pragma once

#include <cstdint>

// How long the PSoC1 works on each supervisory call before it drops its data line and the
// handshake can end, in microseconds. The host waits this long before it first asks for the end
// of a handshake, and the clocked virtual board keeps the chip busy for the same times, so the
// two cannot drift apart. This header holds plain values only: the ISSP engine and the virtual
// board both read it.
//
// The values are estimates (no data sheet figure was at hand when they were chosen), scaled to
// the work each call does: a flash erase or block write takes milliseconds, the SROM's reads and
// its calibration a fraction of one.
struct ChipTimes {
    std::uint32_t calibrateUs = 200;
    std::uint32_t tableReadUs = 100;
    std::uint32_t eraseAllUs = 20000;
    std::uint32_t writeBlockUs = 10000;
    std::uint32_t readBlockUs = 100;
};

inline constexpr ChipTimes kChipTimes{};

// The supervisory call a handshake waits for.
enum class ChipOperation { kCalibrate, kTableRead, kEraseAll, kWriteBlock, kReadBlock };

constexpr std::uint32_t MicrosecondsFor(const ChipTimes& times, ChipOperation operation) {
    switch (operation) {
        case ChipOperation::kCalibrate:
            return times.calibrateUs;
        case ChipOperation::kTableRead:
            return times.tableReadUs;
        case ChipOperation::kEraseAll:
            return times.eraseAllUs;
        case ChipOperation::kWriteBlock:
            return times.writeBlockUs;
        case ChipOperation::kReadBlock:
            return times.readBlockUs;
    }
    return 0;
}

// One run of the fault campaign: the file and the chip it starts with, and averlin-cli's own
// session run on a virtual board with the plan's fault, in this process.

#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "campaign/campaign_plan.h"

namespace campaign {

// A random program: runs of random bytes in records of random length, gaps left unset.
struct Program {
    std::string text;
    Image image;
};

// What a run uses: the file and the chip it starts with.
struct Setup {
    Program program;
    Image chip;
};

// The file and the chip of the plan, from its content seed.
Setup MakeSetup(const Plan& plan);

// What a run left: its exit status and output, the chip and the board's counts, the traffic
// as the channel in front of the board saw it, and the dump's file as loaded back.
struct Result {
    int status = -1;
    std::string out;
    std::string err;
    Image chip{};
    VirtualBoardCounts counts;
    int opens = 0;
    int closes = 0;
    std::optional<std::uint32_t> refusedRequest;
    std::uint32_t refusedIndex = 0;
    int afterRefusal = 0;
    // The fast mode's FAST_INFO, refused: the host takes it as a firmware without the fast mode.
    bool fastInfoRefused = false;
    // What the board had counted when the first fast block request came (its table load).
    std::optional<Extent> fastStart;
    std::uint32_t transfers = 0;
    bool pastBound = false;  // more transfers than the run's bound: the board was then unplugged
    std::uint32_t complaints = 0;  // Fx2Board's: what the FX2 would not have taken
    bool dumpExists = false;
    Image dumped{};
};

// The files a run writes: its program, and the dump where the mix makes one.
struct RunFiles {
    std::filesystem::path program;
    std::filesystem::path dump;
};

// How a run is made.
struct RunSettings {
    bool withFaults = true;
    bool progAlone = false;           // PROG.+VERIFY without its VERIFY (the extents' PROG.)
    bool firmwareInTheLoop = false;   // Fx2Board (--sim-firmware) in place of the instant board
    std::uint32_t transferBound = 0;  // 0: none; past it the run fails and the board is unplugged
};

// Runs the plan's commands through the session on a fresh virtual board that holds the setup's
// chip, with the plan's fault where the settings say; the files are the run's own (one per job).
Result Execute(const Plan& plan, const Setup& setup, const RunFiles& files,
               const RunSettings& settings);

// The board's counts as an extent.
Extent ExtentOf(const VirtualBoardCounts& c);

}  // namespace campaign

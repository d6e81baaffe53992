// What one run of the fault campaign does: its command mix and its fault, drawn from the
// campaign's seed and the run's number.

#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "sim/instant/virtual_board.h"

namespace campaign {

using Image = std::array<std::uint8_t, kSimFlashBytes>;

// --- What a run does ---------------------------------------------------------------------------

enum class Mix { kProgVerify, kVerifyChanged, kRead, kDump };
constexpr std::array<std::string_view, 4> kMixNames{"prog+verify", "verify changed chip", "read",
                                                    "dump"};

enum class Fault {
    kNone,
    kRefuseRequest,
    kUnplug,
    kRefuseBulkWrite,
    kRefuseBulkRead,
    kShortBulkWrite,
    kShortBulkRead,
    kSilentCall,
    kEndlessCall,
    kSilentChip,
};
constexpr std::array<std::string_view, 10> kFaultNames{
    "no fault",         "refused request", "unplug",      "refused bulk write", "refused bulk read",
    "short bulk write", "short bulk read", "silent call", "endless call",       "silent chip"};

// Half the runs take the fast mode (--fast), where the board's firmware runs each block: the
// same commands, faults and verdicts, on the other code path of every block.
constexpr std::array<std::string_view, 2> kModeNames{"described", "fast"};

// How many of each countable thing a faultless run of a mix has: the range of n.
struct Extent {
    std::uint32_t requests = 0;
    std::uint32_t transfers = 0;
    std::uint32_t bulkWrites = 0;
    std::uint32_t bulkReads = 0;
    std::uint32_t calls = 0;
    std::uint32_t exchanges = 0;  // the chip's vectors and read headers
};

// The faultless runs' extents: each mix whole, and the PROG. of PROG.+VERIFY alone (where its
// VERIFY begins).
struct Extents {
    std::array<Extent, 4> whole;
    Extent prog;
    // Fast mode: what each mix has counted when its first fast block request is sent (the table
    // load before it in the first command that writes or reads blocks).
    std::array<Extent, 4> fastStart;
};

// Each mode's extents.
using ModeExtents = std::array<Extents, 2>;

// Where in the run n falls. Each of the 256 blocks of a command runs the same code, so an n
// spread evenly over the whole run spends most runs (and most of the campaign's time: a run
// ends where its fault strikes) on blocks that differ only in their number. Five runs in eight
// therefore strike in the opening, where the paths differ most (start-up, silicon ID, erase,
// the first blocks); one in eight at the end of a command (its last block, the end of target
// access, the next command's start); two in eight anywhere over the whole run and a little past
// its end. In fast mode two of the five openings go to the first fast block instead (the table
// load, the first block's request and transfer), which comes after the described opening.
enum class Where { kOpening, kFastStart, kCommandEnd, kAnywhere };
constexpr std::array<std::string_view, 4> kWhereNames{"in the opening", "at the first fast block",
                                                      "at a command's end", "anywhere"};
constexpr std::uint32_t kOpeningShare = 32;  // the opening: the first 1/32 of the first command
constexpr std::uint32_t kOpeningAtLeast = 8;
constexpr std::uint32_t kEndWindow = 8;  // a command's end: its last 8 (and 1 past it)
// The chip's exchanges come some 80 to a block: a silent chip's windows (the first fast block, a
// command's end) span two blocks' worth of them, so that every phase of a block is struck.
constexpr std::uint32_t kSilentWindowBlocks = 2;
// One run in 17 has no fault (the faultless runs, and the faults set past the end, show that
// nothing else fails); each fault has two in 17.
constexpr std::uint32_t kFaultWeights = 2 * (kFaultNames.size() - 1) + 1;

struct Plan {
    Mix mix;
    Fault fault;
    bool fast = false;
    Where where = Where::kAnywhere;
    std::uint32_t n = 0;
    std::uint32_t block = 0;    // read
    std::uint32_t changed = 0;  // verify changed chip: the address that differs
    std::uint64_t contentSeed = 0;
};

// The plan of run `run` of the campaign of `seed`, n drawn within the faultless runs' extents.
Plan MakePlan(std::uint64_t seed, std::uint32_t run, const ModeExtents& extents);

// How many of the things the fault counts the extent has (0 for no fault).
std::uint32_t Range(const Extent& e, Fault fault);

// The virtual board's faults that set the plan's fault at its n.
VirtualBoardFaults FaultsOf(const Plan& plan);

// The plan in words, for the report of a run.
std::string Describe(const Plan& plan);

// v in upper-case hexadecimal, `digits` wide.
std::string Hex(std::uint32_t v, int digits);

}  // namespace campaign

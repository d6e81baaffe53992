#include "campaign/campaign_plan.h"

#include <algorithm>
#include <random>

#include "image/target_image.h"

namespace campaign {
namespace {

std::uint64_t RunSeed(std::uint64_t seed, std::uint32_t run) {
    // splitmix64 of the pair, so that neighbouring runs share nothing.
    std::uint64_t z = seed + 0x9E3779B97F4A7C15ull * (static_cast<std::uint64_t>(run) + 1);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// A number in [first, last].
std::uint32_t Between(std::mt19937_64& random, std::uint32_t first, std::uint32_t last) {
    return first + static_cast<std::uint32_t>(random() % (last - first + 1));
}

// How far a window at a point where the paths differ reaches, for a fault counted over
// `command` (the command's whole count).
std::uint32_t Window(Fault fault, std::uint32_t command) {
    return fault == Fault::kSilentChip
               ? static_cast<std::uint32_t>(kSilentWindowBlocks * command / kBlockCount)
               : kEndWindow;
}

}  // namespace

std::uint32_t Range(const Extent& e, Fault fault) {
    switch (fault) {
        case Fault::kRefuseRequest:
            return e.requests;
        case Fault::kUnplug:
            return e.transfers;
        case Fault::kRefuseBulkWrite:
        case Fault::kShortBulkWrite:
            return e.bulkWrites;
        case Fault::kRefuseBulkRead:
        case Fault::kShortBulkRead:
            return e.bulkReads;
        case Fault::kSilentCall:
        case Fault::kEndlessCall:
            return e.calls;
        case Fault::kSilentChip:
            return e.exchanges;
        case Fault::kNone:
            break;
    }
    return 0;
}

Plan MakePlan(std::uint64_t seed, std::uint32_t run, const ModeExtents& modes) {
    std::mt19937_64 random(RunSeed(seed, run));
    Plan plan;
    plan.mix = static_cast<Mix>(random() % 4);
    plan.fault = static_cast<Fault>((random() % kFaultWeights + 1) / 2);
    plan.fast = random() % 2 == 1;
    const Extents& extents = modes[plan.fast ? 1 : 0];
    const auto mix = static_cast<std::size_t>(plan.mix);
    const std::uint32_t range = Range(extents.whole[mix], plan.fault);
    const std::uint32_t share = static_cast<std::uint32_t>(random() % 8);
    const std::uint32_t openings = plan.fast ? 3 : 5;
    plan.where = share < openings ? Where::kOpening
                 : share < 5      ? Where::kFastStart
                 : share < 6      ? Where::kCommandEnd
                                  : Where::kAnywhere;
    if (range > 0) {
        switch (plan.where) {
            case Where::kOpening: {
                // The opening of the first command: of PROG. in PROG.+VERIFY (and the first
                // of its VERIFY where PROG. has few, as of bulk reads).
                const std::uint32_t first =
                    plan.mix == Mix::kProgVerify ? Range(extents.prog, plan.fault) : range;
                plan.n = Between(random, 1,
                                 std::max(first / kOpeningShare, std::min(range, kOpeningAtLeast)));
                break;
            }
            case Where::kFastStart: {
                // From just before the table load to past the first block (or two of the chip's).
                const std::uint32_t at = Range(extents.fastStart[mix], plan.fault);
                plan.n = Between(random, std::max(at, 2u) - 1, at + Window(plan.fault, range));
                break;
            }
            case Where::kCommandEnd: {
                // PROG.+VERIFY has two ends: PROG.'s (VERIFY begins after it) and the run's.
                std::uint32_t end = range;
                if (plan.mix == Mix::kProgVerify && random() % 2 == 0) {
                    end = Range(extents.prog, plan.fault);
                }
                const std::uint32_t window = Window(plan.fault, range);
                plan.n = Between(random, end - std::min(end, window - 1), end + 1);
                plan.n = std::max(plan.n, 1u);
                break;
            }
            case Where::kAnywhere:
                // A little past the faultless run's end, so that some faults never strike.
                plan.n = Between(random, 1, range + range / 20 + 1);
                break;
        }
    }
    plan.block = static_cast<std::uint32_t>(random() % kBlockCount);
    plan.changed = static_cast<std::uint32_t>(random() % kSimFlashBytes);
    plan.contentSeed = random();
    return plan;
}

VirtualBoardFaults FaultsOf(const Plan& plan) {
    VirtualBoardFaults f;
    switch (plan.fault) {
        case Fault::kNone:
            break;
        case Fault::kRefuseRequest:
            f.refuseVendorRequest = plan.n;
            break;
        case Fault::kUnplug:
            f.unplugAtTransfer = plan.n;
            break;
        case Fault::kRefuseBulkWrite:
            f.refuseBulkWrite = plan.n;
            break;
        case Fault::kRefuseBulkRead:
            f.refuseBulkRead = plan.n;
            break;
        case Fault::kShortBulkWrite:
            f.shortBulkWrite = plan.n;
            break;
        case Fault::kShortBulkRead:
            f.shortBulkRead = plan.n;
            break;
        case Fault::kSilentCall:
            f.silentCall = plan.n;
            break;
        case Fault::kEndlessCall:
            f.endlessCall = plan.n;
            break;
        case Fault::kSilentChip:
            f.silentFromExchange = plan.n;
            break;
    }
    return f;
}

std::string Hex(std::uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

std::string Describe(const Plan& p) {
    std::string text = std::string(kModeNames[p.fast ? 1 : 0]) + ", " +
                       std::string(kMixNames[static_cast<std::size_t>(p.mix)]) + ", " +
                       std::string(kFaultNames[static_cast<std::size_t>(p.fault)]);
    if (p.fault != Fault::kNone) {
        text += " at " + std::to_string(p.n) + " (" +
                std::string(kWhereNames[static_cast<std::size_t>(p.where)]) + ")";
    }
    if (p.mix == Mix::kRead) {
        text += ", block " + Hex(p.block, 2);
    }
    if (p.mix == Mix::kVerifyChanged) {
        text += ", changed byte at " + Hex(p.changed, 4);
    }
    return text;
}

}  // namespace campaign

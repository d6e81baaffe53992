// The seeded fault campaign: averlin-cli's own session (the command runner of the real program)
// run in this process on the virtual board, thousands of times, each run with one command mix
// and one fault at a random point. Every run is judged against the virtual board itself:
//   - never success when the chip differs from the file (or the output from the chip);
//   - the board closed exactly once;
//   - no transfer after a refused vendor request;
//   - the exit status and the message that fit the fault that struck.
// A run is fixed by the seed and its number, so a failing run is repeated alone with
// --seed S --run N.
//
// Half the runs take the fast mode (--fast). With --sim-firmware every run is on Fx2Board, the
// firmware of firmware/ in the loop, in place of the instant board.
//
//   averlin_fault_campaign [--seed S] [--runs N] [--jobs J] [--run N] [--sim-firmware]
//                          [--verbose]

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "campaign/campaign_judge.h"
#include "campaign/campaign_plan.h"
#include "campaign/campaign_run.h"

namespace fs = std::filesystem;
using namespace campaign;

namespace {

struct Options {
    std::uint64_t seed = 0;
    bool seedGiven = false;
    std::uint32_t runs = 10000;
    unsigned jobs = 2;
    std::optional<std::uint32_t> only;
    bool verbose = false;
    bool firmwareInTheLoop = false;
};

bool ParseNumber(const char* text, std::uint64_t& value) {
    char* end = nullptr;
    value = std::strtoull(text, &end, 10);
    return end != text && *end == '\0';
}

std::optional<Options> ParseArgs(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        std::uint64_t v = 0;
        if (a == "--verbose") {
            o.verbose = true;
            continue;
        }
        if (a == "--sim-firmware") {
            o.firmwareInTheLoop = true;
            continue;
        }
        if (i + 1 >= argc || !ParseNumber(argv[i + 1], v)) {
            return std::nullopt;
        }
        ++i;
        if (a == "--seed") {
            o.seed = v;
            o.seedGiven = true;
        } else if (a == "--runs" && v > 0) {
            o.runs = static_cast<std::uint32_t>(v);
        } else if (a == "--jobs" && v > 0) {
            o.jobs = static_cast<unsigned>(v);
        } else if (a == "--run") {
            o.only = static_cast<std::uint32_t>(v);
        } else {
            return std::nullopt;
        }
    }
    return o;
}

// The range of n for each mix in each mode: a faultless run of each, counted by the board (the
// VERIFY of a chip that differs in its last byte reads every block), and PROG. alone.
ModeExtents MeasureExtents(const RunFiles& files, bool firmwareInTheLoop) {
    ModeExtents modes{};
    for (std::size_t mode = 0; mode < modes.size(); ++mode) {
        Extents& extents = modes[mode];
        for (std::size_t m = 0; m < extents.whole.size(); ++m) {
            Plan plan{static_cast<Mix>(m), Fault::kNone, mode == 1};
            plan.changed = kSimFlashBytes - 1;  // the whole VERIFY
            plan.contentSeed = m;
            const Result r = Execute(plan, MakeSetup(plan), files,
                                     {.withFaults = false, .firmwareInTheLoop = firmwareInTheLoop});
            extents.whole[m] = ExtentOf(r.counts);
            extents.fastStart[m] = r.fastStart.value_or(Extent{});
        }
        Plan prog{Mix::kProgVerify, Fault::kNone, mode == 1};
        const Result r = Execute(
            prog, MakeSetup(prog), files,
            {.withFaults = false, .progAlone = true, .firmwareInTheLoop = firmwareInTheLoop});
        extents.prog = ExtentOf(r.counts);
    }
    return modes;
}

// A run's bound: twice the most transfers a faultless run of its mix has in either mode (a
// refused FAST_INFO runs the commands without the fast mode), and 1,000 for the polls of a
// time-out and the end of target access. A fault ends a run early; one that goes on past this
// hangs, is stopped and fails.
std::uint32_t TransferBound(const ModeExtents& modes, Mix mix) {
    const auto m = static_cast<std::size_t>(mix);
    const std::uint32_t most = std::max(modes[0].whole[m].transfers, modes[1].whole[m].transfers);
    return 2 * most + 1000;
}

struct Tally {
    std::mutex mutex;
    std::map<std::string, std::uint32_t> outcomes;  // "<fault>: exit <n>"
    std::map<std::string, std::uint32_t> covered;   // "<mix>, <where>"
    std::uint32_t passed = 0;
    std::uint32_t failed = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Options> parsed = ParseArgs(argc, argv);
    if (!parsed) {
        std::fputs(
            "usage: averlin_fault_campaign [--seed S] [--runs N] [--jobs J] [--run N] "
            "[--sim-firmware] [--verbose]\n",
            stderr);
        return 2;
    }
    Options options = *parsed;
    if (!options.seedGiven) {
        options.seed =
            (static_cast<std::uint64_t>(std::random_device{}()) << 32) | std::random_device{}();
    }
    const fs::path work =
        fs::temp_directory_path() / ("averlin-fault-campaign-" + std::to_string(options.seed) +
                                     "-" + std::to_string(std::random_device{}()));
    fs::create_directories(work);
    const auto filesOf = [&](unsigned job) {
        return RunFiles{work / ("program-" + std::to_string(job) + ".hex"),
                        work / ("dump-" + std::to_string(job) + ".hex")};
    };
    const ModeExtents extents = MeasureExtents(filesOf(0), options.firmwareInTheLoop);

    std::vector<std::uint32_t> runs;
    if (options.only) {
        runs.push_back(*options.only);
        options.jobs = 1;
    } else {
        for (std::uint32_t i = 0; i < options.runs; ++i) {
            runs.push_back(i);
        }
    }
    std::printf(
        "fault campaign: seed %llu, %zu runs over %u jobs on %s\n",
        static_cast<unsigned long long>(options.seed), runs.size(), options.jobs,
        options.firmwareInTheLoop ? "Fx2Board (the firmware in the loop)" : "the instant board");
    std::printf(
        "faults: none in 1/%u of the runs; half the runs in fast mode; n: 5/8 in the opening "
        "(the first 1/%u of the first command; in fast mode 3/8, and 2/8 at the first fast "
        "block), 1/8 within %u of a command's end (a silent chip: %u blocks), 2/8 anywhere up to "
        "5 %% past the run's end; a faultless run has:\n",
        kFaultWeights, kOpeningShare, kEndWindow, kSilentWindowBlocks);
    for (std::size_t mode = 0; mode < extents.size(); ++mode) {
        for (std::size_t m = 0; m < extents[mode].whole.size(); ++m) {
            const Extent& e = extents[mode].whole[m];
            std::printf(
                "  %-9s %-20s %6u requests, %6u transfers, %5u bulk writes, %5u bulk reads, "
                "%4u calls, %6u exchanges\n",
                std::string(kModeNames[mode]).c_str(), std::string(kMixNames[m]).c_str(),
                e.requests, e.transfers, e.bulkWrites, e.bulkReads, e.calls, e.exchanges);
        }
    }
    std::fflush(stdout);

    Tally tally;
    std::atomic<std::size_t> next{0};
    const auto work_ = [&](unsigned job) {
        const RunFiles files = filesOf(job);
        for (std::size_t i = next++; i < runs.size(); i = next++) {
            const std::uint32_t run = runs[i];
            const Plan plan = MakePlan(options.seed, run, extents);
            const Setup setup = MakeSetup(plan);
            const Result result = Execute(plan, setup, files,
                                          {.firmwareInTheLoop = options.firmwareInTheLoop,
                                           .transferBound = TransferBound(extents, plan.mix)});
            const std::vector<std::string> wrong = Judge(plan, setup, result);
            std::lock_guard lock(tally.mutex);
            const std::string mode = std::string(kModeNames[plan.fast ? 1 : 0]) + ", ";
            ++tally.covered[mode + std::string(kMixNames[static_cast<std::size_t>(plan.mix)]) +
                            (plan.fault == Fault::kNone
                                 ? ", no fault"
                                 : ", " + std::string(
                                              kWhereNames[static_cast<std::size_t>(plan.where)]))];
            const bool fastInfo = result.fastInfoRefused && !result.refusedRequest;
            ++tally.outcomes[mode + std::string(kFaultNames[static_cast<std::size_t>(plan.fault)]) +
                             (fastInfo ? " (FAST_INFO)"
                              : Struck(plan, result) || plan.fault == Fault::kNone
                                  ? ""
                                  : " (after the end)") +
                             ": exit " + std::to_string(result.status)];
            if (wrong.empty()) {
                ++tally.passed;
                if (options.verbose) {
                    std::printf("run %u passed: %s: exit %d\n", run, Describe(plan).c_str(),
                                result.status);
                }
                continue;
            }
            ++tally.failed;
            std::printf("run %u FAILED: %s: exit %d\n", run, Describe(plan).c_str(), result.status);
            for (const std::string& w : wrong) {
                std::printf("  %s\n", w.c_str());
            }
            std::printf("  standard error: %s", result.err.empty() ? "(empty)\n" : "\n");
            for (const std::string& line : Lines(result.err)) {
                std::printf("    %s\n", line.c_str());
            }
            std::printf("  reproduce: averlin_fault_campaign --seed %llu --run %u\n",
                        static_cast<unsigned long long>(options.seed), run);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned job = 0; job < options.jobs; ++job) {
        threads.emplace_back(work_, job);
    }
    for (std::thread& t : threads) {
        t.join();
    }
    std::error_code ignored;
    fs::remove_all(work, ignored);

    std::printf("runs by mix and where the fault was set:\n");
    for (const auto& [mix, count] : tally.covered) {
        std::printf("  %6u  %s\n", count, mix.c_str());
    }
    std::printf("outcomes:\n");
    for (const auto& [outcome, count] : tally.outcomes) {
        std::printf("  %6u  %s\n", count, outcome.c_str());
    }
    std::printf("%u passed, %u failed\n", tally.passed, tally.failed);
    return tally.failed == 0 ? 0 : 1;
}

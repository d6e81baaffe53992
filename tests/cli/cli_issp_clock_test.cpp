// --issp-clock-khz: the ISSP clock of --fast at another rate, on the virtual chip, which takes no
// bit quicker than its shortest bit period (1 us unless --sim-shortest-bit-ns says otherwise).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_rig.h"
#include "support/case_name.h"

using testing::HasSubstr;

namespace {

struct RefusalRow {
    const char* name;
    std::vector<std::string> options;
    std::string error;
};

class IsspClockRefusal : public CliTest, public testing::WithParamInterface<RefusalRow> {};

// Nothing runs: the usage error names what is wrong, and the rate the waveforms can give.
TEST_P(IsspClockRefusal, EndsTheRunBeforeTheBoardIsOpened) {
    std::vector<std::string> args = {"--sim"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.push_back("id");
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(GetParam().error));
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, IsspClockRefusal,
    testing::Values(
        RefusalRow{"WithoutFast",
                   {"--issp-clock-khz", "500"},
                   "--issp-clock-khz sets the ISSP clock of --fast: it needs --fast"},
        RefusalRow{"TooSlow",
                   {"--fast", "--issp-clock-khz", "94"},
                   "--issp-clock-khz 94: too slow for the GPIF's waveforms (a state would last "
                   "more than the 255 IFCLK cycles its length holds); the slowest is 95 kHz"},
        RefusalRow{"TooFast",
                   {"--fast", "--issp-clock-khz", "3097"},
                   "--issp-clock-khz 3097: too fast for the GPIF's waveforms (a state would last "
                   "less than one IFCLK cycle at 48 MHz); the fastest is 3096 kHz"},
        RefusalRow{"NotANumber",
                   {"--fast", "--issp-clock-khz", "fast"},
                   "--issp-clock-khz wants a rate in kHz, not 'fast'"}),
    RowName<RefusalRow>);

struct RateRow {
    const char* name;
    std::vector<std::string> options;  // after --sim --fast
    int status;
    std::string shown;  // on standard output or error
};

class IsspClockRate : public CliTest, public testing::WithParamInterface<RateRow> {};

// prog and verify of the small program at the rate; a clock the chip cannot follow never ends in a
// success: its reads come back shifted (the ID 05 for 0A, VERIFY differs) or its bits are lost
// (the chip never answers).
TEST_P(IsspClockRate, ProgramsAndVerifiesOnlyWhatTheChipFollows) {
    std::vector<std::string> args = {"--sim", "--fast"};
    args.insert(args.end(), GetParam().options.begin(), GetParam().options.end());
    args.insert(args.end(), {"prog", hexFile(), "verify", hexFile()});
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    EXPECT_THAT(run.out + run.err, HasSubstr(GetParam().shown));
    if (run.status != 0) {
        EXPECT_THAT(run.out, testing::Not(HasSubstr("V-OK")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, IsspClockRate,
    testing::Values(RateRow{"Described", {}, 0, "V-OK"},
                    RateRow{"Rate500kHz", {"--issp-clock-khz", "500"}, 0, "V-OK"},
                    RateRow{"Rate1000kHz", {"--issp-clock-khz", "1000"}, 4, "ID:05"},
                    RateRow{"Rate1500kHz",
                            {"--issp-clock-khz", "1500"},
                            3,
                            std::string(messages::kWaitAndPollTimeout)},
                    RateRow{"Rate1500kHzQuickChip",
                            {"--sim-shortest-bit-ns", "600", "--issp-clock-khz", "1500"},
                            0,
                            "V-OK"}),
    RowName<RateRow>);

}  // namespace

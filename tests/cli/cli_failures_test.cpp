// averlin-cli when the chip or the board fails: a changed chip byte (exit 4), no chip (exit 3),
// no board, a refused request and an unplugged board (exit 2, the fatal path, the trace closed).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

TEST_F(CliTest, ChangedChipByteGivesExitFourAndTheVerifyErrorLine) {
    Image chip = fixture_.image;
    chip[0x07C5] = 0xFF;  // block 1F, offset 05; the file leaves 0x30 there
    WriteWholeFile(path("chip.bin"), Raw(chip));
    const CliRun run = Run({"--sim", "--sim-flash", path("chip.bin"), "verify", hexFile(), "id"});
    EXPECT_EQ(run.status, 4);
    std::string expected;
    for (std::size_t b = 0; b <= 0x1F; ++b) {
        expected += Hex(static_cast<std::uint32_t>(b), 2) + "\n" + Printed(Dump(Block(chip, b)));
    }
    expected += "1F?\n\nERR Adrs=05: 30(MEM) / FF(PSoC)\n" + ChecksumLine(chip, fixture_.image);
    EXPECT_EQ(run.out, expected);  // and id did not run after it
    EXPECT_THAT(run.err, IsEmpty());
}

TEST_F(CliTest, NoChipTimesOutWithExitThreeAndStopsTheRun) {
    const CliRun run = Run({"--sim", "--sim-no-chip", "id", "erase"});
    EXPECT_EQ(run.status, 3);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, MessageLine(messages::kAppCaption, messages::kWaitAndPollTimeout));
}

TEST_F(CliTest, MissingBoardIsExitTwoAndTheTraceHoldsOnlyTheOpen) {
    const CliRun run = Run({"--sim", "--sim-no-board", "--trace", path("t.trace"), "id"});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, MessageLine(messages::kAppCaption, messages::kBoardNotFound));
    EXPECT_EQ(ReadWholeFile(path("t.trace")), "open Ezusb-0 -> -1\n");
}

// The n-th vendor request refused: the command's message, the board closed, exit 2, and the
// trace ends with the refused request and the close, flushed although the program ended there.
TEST_F(CliTest, RefusedRequestsTakeTheFatalPathAndTheTraceEndsWithTheClose) {
    const CliRun good = Run({"--sim", "--trace", path("good.trace"), "id"});
    ASSERT_EQ(good.status, 0);
    const std::vector<std::string> goodTrace = Lines(ReadWholeFile(path("good.trace")));
    struct Probe {
        std::string request;  // what the n-th control transfer is
        std::string_view message;
    };
    const std::vector<Probe> probes{
        {"req=00 ", messages::kSetOperatingModeFailed}, {"req=05 ", messages::kLoadWaveformFailed},
        {"req=10 ", messages::kTriggerGpifFailed},      {"req=03 ", messages::kReadPioPortFailed},
        {"req=08 ", messages::kSingleWriteFailed},      {"req=12 ", messages::kTriggerGpifFailed}};
    for (const Probe& probe : probes) {
        SCOPED_TRACE(probe.request);
        int n = 0;  // the number of the first control transfer of that request
        for (const std::string& line : goodTrace) {
            if (line.starts_with("ctrl ")) {
                ++n;
                if (line.find(probe.request) != std::string::npos) {
                    break;
                }
            }
        }
        const CliRun run = Run({"--sim", "--sim-refuse-request", std::to_string(n), "--trace",
                                path("fatal.trace"), "id", "erase"});
        EXPECT_EQ(run.status, 2);
        const std::string_view caption = probe.message == messages::kSingleWriteFailed
                                             ? messages::kSingleWriteCaption
                                             : messages::kBoardCaption;
        EXPECT_EQ(run.err, MessageLine(caption, probe.message));
        const std::vector<std::string> trace = Lines(ReadWholeFile(path("fatal.trace")));
        ASSERT_GE(trace.size(), 2u);
        EXPECT_EQ(trace.back(), "close");
        EXPECT_THAT(trace[trace.size() - 2], HasSubstr(probe.request));
        EXPECT_THAT(trace[trace.size() - 2], testing::EndsWith("-> fail"));
        // Up to the refusal the run is the good one.
        EXPECT_TRUE(std::equal(trace.begin(), trace.end() - 2, goodTrace.begin()));
    }
}

TEST_F(CliTest, UnpluggedBoardTakesTheFatalPath) {
    const CliRun run = Run({"--sim", "--sim-unplug-at", "40", "--trace", path("t.trace"), "prog",
                            hexFile(), "verify", hexFile()});
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.err, HasSubstr(messages::kBoardCaption));
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("t.trace")));
    ASSERT_GE(trace.size(), 41u);
    EXPECT_EQ(trace.back(), "close");
    EXPECT_THAT(trace[trace.size() - 2], testing::EndsWith("-> fail"));
    EXPECT_THAT(trace[40], testing::EndsWith("-> fail"));  // the 40th transfer, after the open
}

}  // namespace

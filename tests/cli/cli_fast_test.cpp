// averlin-cli --fast as a script runs it: the transfers each command costs, the line for a
// firmware without the fast mode, the firmware's failures as exit statuses, the trace.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "support/board_under_test.h"
#include "support/run_cli.h"

namespace {

using testing::HasSubstr;
using testing::Not;

const std::string kNoFastMode =
    "averlin-cli: --fast: the board's firmware has no fast mode; the commands run without it";

// A whole 16 KB image of random bytes as an Intel HEX file.
std::string RandomImageHex() {
    std::mt19937 random(20270104);
    std::string text;
    char field[16];
    for (unsigned a = 0; a < 0x4000; a += 16) {
        unsigned sum = 16 + (a >> 8) + (a & 0xFF);
        std::snprintf(field, sizeof field, ":10%04X00", a);
        text += field;
        for (int i = 0; i < 16; ++i) {
            const unsigned b = random() & 0xFFu;
            sum += b;
            std::snprintf(field, sizeof field, "%02X", b);
            text += field;
        }
        std::snprintf(field, sizeof field, "%02X\r\n", (0x100u - (sum & 0xFFu)) & 0xFFu);
        text += field;
    }
    return text + ":00000001FF\r\n";
}

std::size_t Occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++n;
    }
    return n;
}

class FastCliTest : public testing::Test {
protected:
    FastCliTest() { WriteWholeFile(hex(), RandomImageHex()); }
    std::string hex() const { return (dir_ / "image.hex").string(); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // On the board the binary runs on; with the firmware in the loop, --sim-firmware.
    CliRun Run(std::vector<std::string> args) {
        if (Fx2BoardUnderTest()) {
            args.insert(args.begin() + 1, "--sim-firmware");
        }
        return RunCli(args, dir_);
    }

    // With the firmware in the loop the built-in model's fast-mode settings are refused before
    // anything runs; true when that run was made (and checked), so the caller has nothing left.
    bool RefusedWithTheFirmware(std::vector<std::string> args) {
        if (!Fx2BoardUnderTest()) {
            return false;
        }
        const CliRun run = Run(std::move(args));
        EXPECT_EQ(run.status, 1);
        EXPECT_THAT(run.err, HasSubstr("the built-in model's: not with --sim-firmware"));
        EXPECT_THAT(run.out, testing::IsEmpty());
        return true;
    }

    TempDir dir_;
};

// A PROG. and a VERIFY of 16 KB each cost at most 2,000 transfers, with the same result.
TEST_F(FastCliTest, EachBlockCommandCostsFewTransfers) {
    const CliRun run = Run({"--sim", "--sim-clock", "--quiet", "--fast", "prog", hex(), "verify",
                            hex(), "dump", path("back.hex"), "checksum", hex(), "read", "3A"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out, HasSubstr("V-OK"));
    EXPECT_THAT(run.out, HasSubstr(", same"));
    const std::regex line(
        "modelled: (prog|verify|dump|checksum|read) [0-9.]+ s, ([0-9]+) transfers, .*");
    int commands = 0;
    for (const std::string& l : Lines(run.err)) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(l, match, line)) << l;
        EXPECT_LE(std::stol(match[2]), 2000) << l;
        ++commands;
    }
    EXPECT_EQ(commands, 5);
}

// --trace shows the fast requests as any other: FAST_INFO once, the table area in two requests,
// then each block's request and its 64 bytes.
TEST_F(FastCliTest, TheTraceShowsTheFastRequests) {
    const CliRun run = Run(
        {"--sim", "--quiet", "--fast", "--trace", path("t.trace"), "prog", hex(), "verify", hex()});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string trace = ReadWholeFile(path("t.trace"));
    EXPECT_EQ(Occurrences(trace, "ctrl in req=40 val=0000 idx=0000 len=2 -> ok 01 00\n"), 1u);
    EXPECT_EQ(Occurrences(trace, "ctrl out req=41 val=0000 idx=0000 len=64 "), 1u);
    EXPECT_EQ(Occurrences(trace, "ctrl out req=41 val=0000 idx=0040 len=27 "), 1u);
    EXPECT_EQ(Occurrences(trace, "ctrl in req=42 "), 256u);
    EXPECT_EQ(Occurrences(trace, "ctrl in req=43 "), 256u);
    EXPECT_EQ(Occurrences(trace, "ctrl in req=42 val=00FF idx=0000 len=2 -> ok 00 00\n"), 1u);
    EXPECT_EQ(Occurrences(trace, "bulk out pipe=2 len=64 "), 256u);
    EXPECT_EQ(Occurrences(trace, "bulk in pipe=3 len=64 -> ok "), 256u);
}

// A firmware without the fast mode: one line says so, and the commands run as without --fast,
// request for request after the question.
TEST_F(FastCliTest, AFirmwareWithoutTheFastModeSaysSoAndRunsWithoutIt) {
    const CliRun plain =
        Run({"--sim", "--quiet", "--trace", path("plain.trace"), "prog", hex(), "verify", hex()});
    const std::vector<std::string> args = {"--sim",   "--sim-no-fast-mode",
                                           "--quiet", "--fast",
                                           "--trace", path("fast.trace"),
                                           "prog",    hex(),
                                           "verify",  hex()};
    if (RefusedWithTheFirmware(args)) {
        return;
    }
    const CliRun run = Run(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, kNoFastMode + "\n");
    EXPECT_EQ(run.out, plain.out);
    std::string trace = ReadWholeFile(path("fast.trace"));
    const std::string question = "ctrl in req=40 val=0000 idx=0000 len=2 -> fail\n";
    const auto at = trace.find(question);
    ASSERT_NE(at, std::string::npos);
    trace.erase(at, question.size());
    EXPECT_EQ(trace, ReadWholeFile(path("plain.trace")));
}

// With --all each board is asked on its own.
TEST_F(FastCliTest, WithAllEachBoardDecidesOnItsOwn) {
    const std::vector<std::string> args = {"--sim",
                                           "--sim-boards",
                                           "2",
                                           "--sim-board",
                                           "2",
                                           "--sim-no-fast-mode",
                                           "--all",
                                           "--quiet",
                                           "--fast",
                                           "--trace",
                                           path("{key}.trace"),
                                           "prog",
                                           hex(),
                                           "verify",
                                           hex()};
    if (RefusedWithTheFirmware(args)) {
        return;
    }
    const CliRun run = Run(args);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Occurrences(run.err, "--fast: the board's firmware has no fast mode"), 1u) << run.err;
    EXPECT_THAT(run.err, HasSubstr("sim-2"));
    EXPECT_EQ(Occurrences(ReadWholeFile(path("sim-1.trace")), "ctrl in req=42 "), 256u);
    EXPECT_EQ(Occurrences(ReadWholeFile(path("sim-2.trace")), "ctrl in req=42 "), 0u);
}

// Every status the firmware answers for a block it did not finish ends the command as a handshake
// that timed out does: its message, exit status 3, and the run stops there.
class FastStatus : public FastCliTest, public testing::WithParamInterface<int> {};

TEST_P(FastStatus, EndsTheRunWithTheHandshakeTimeOut) {
    if (RefusedWithTheFirmware({"--sim", "--sim-fast-status", "1", "--fast", "id"})) {
        return;
    }
    for (const char* command : {"prog", "verify", "dump", "checksum", "read"}) {
        SCOPED_TRACE(command);
        std::vector<std::string> args = {
            "--sim", "--sim-fast-status", std::to_string(GetParam()), "--quiet", "--fast", command};
        const std::string argument = std::string(command) == "read"   ? "3A"
                                     : std::string(command) == "dump" ? path("never.hex")
                                                                      : hex();
        args.push_back(argument);
        args.insert(args.end(), {"id"});
        const CliRun run = Run(args);
        EXPECT_EQ(run.status, 3) << run.err;
        EXPECT_THAT(run.err, HasSubstr(std::string(messages::kAppCaption) + ": " +
                                       std::string(messages::kWaitAndPollTimeout)));
        EXPECT_THAT(run.out, Not(HasSubstr("ID:0A"))) << "the run stops at the failure";
    }
}

INSTANTIATE_TEST_SUITE_P(Cli, FastStatus, testing::Values(1, 2, 3, 4),
                         [](const testing::TestParamInfo<int>& p) {
                             return "Status" + std::to_string(p.param);
                         });

// Without --fast the same firmware is never asked.
TEST_F(FastCliTest, WithoutFastNothingAsksForIt) {
    const CliRun run = Run({"--sim", "--quiet", "--trace", path("t.trace"), "read", "3A"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(Occurrences(ReadWholeFile(path("t.trace")), "req=4"), 0u);
}

}  // namespace

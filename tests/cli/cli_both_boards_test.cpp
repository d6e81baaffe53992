// The same command lines on the instant board and with the firmware in the loop: the same trace
// byte for byte, the same output, exit status and dump, the failing runs included.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cli_rig.h"

namespace {

// The same runs, on the instant board and with Averlin's firmware in the loop: every transfer of
// the trace, every text, every exit status and every file written must be the same, the failing
// runs included.
struct BothBoardsCase {
    const char* name;
    std::vector<std::string> simOptions;
    std::vector<std::string> commands;  // "HEX" is the fixture's file, "DUMP" a file to write
    int status;
};

class BothBoards : public CliTest, public testing::WithParamInterface<BothBoardsCase> {};

TEST_P(BothBoards, TraceTheSameRunByteForByte) {
    const BothBoardsCase& row = GetParam();
    WriteWholeFile(path("changed.bin"), std::string(1, '\x7F'));
    struct Result {
        CliRun run;
        std::string trace;
        std::string dump;
    };
    const auto runOn = [&](const std::string& board, bool firmware) {
        std::vector<std::string> args{"--sim"};
        if (firmware) {
            args.push_back("--sim-firmware");
        }
        args.insert(args.end(), row.simOptions.begin(), row.simOptions.end());
        for (std::string& option : args) {
            option = option == "CHANGED" ? path("changed.bin") : option;
        }
        args.insert(args.end(), {"--quiet", "--trace", path(board + ".trace")});
        for (const std::string& word : row.commands) {
            args.push_back(word == "HEX"    ? hexFile()
                           : word == "DUMP" ? path(board + ".hex")
                                            : word);
        }
        Result result{RunCli(args, dir_), ReadWholeFile(path(board + ".trace")),
                      ReadWholeFile(path(board + ".hex"))};
        return result;
    };
    const Result instant = runOn("instant", false);
    const Result firmware = runOn("firmware", true);
    EXPECT_EQ(instant.run.status, row.status) << instant.run.err;
    EXPECT_EQ(firmware.run.status, instant.run.status) << firmware.run.err;
    EXPECT_EQ(firmware.run.out, instant.run.out);
    EXPECT_EQ(firmware.run.err, instant.run.err);
    EXPECT_GT(Lines(instant.trace).size(), 2u);
    EXPECT_TRUE(firmware.trace == instant.trace) << "the traces differ";
    EXPECT_EQ(firmware.dump, instant.dump);
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BothBoards,
    testing::Values(
        BothBoardsCase{"WholeRun",
                       {},
                       {"prog", "HEX", "verify", "HEX", "read", "2", "dump", "DUMP", "id", "erase"},
                       0},
        BothBoardsCase{"ChangedChipByte", {"--sim-flash", "CHANGED"}, {"verify", "HEX"}, 4},
        BothBoardsCase{"NoChip", {"--sim-no-chip"}, {"id"}, 3},
        BothBoardsCase{"RefusedRequest", {"--sim-refuse-request", "30"}, {"prog", "HEX"}, 2},
        BothBoardsCase{"Unplugged", {"--sim-unplug-at", "500"}, {"prog", "HEX"}, 2}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

// averlin-cli on several virtual boards at once: the list of boards, choosing one, and --all,
// where each board runs in its own thread and must end exactly as it would alone.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "image/hex_format.h"
#include "image/target_image.h"
#include "support/board_under_test.h"
#include "support/run_cli.h"

using testing::HasSubstr;

namespace {

// The locale in which the children run, so that every message has its English line.
const bool kEnglishLocale = setenv("LC_ALL", "C.UTF-8", 1) == 0;

constexpr int kTimedOut = 3;

// The lines of a run under --all, by the key that leads them ("sim-2: text" under "sim-2"), and
// the lines that no key leads (the table of results).
struct KeyedLines {
    std::map<std::string, std::string> byKey;  // each board's text, lines ended by '\n'
    std::vector<std::string> unkeyed;
};

KeyedLines SplitByKey(const std::string& text, const std::vector<std::string>& keys) {
    KeyedLines split;
    for (const std::string& line : Lines(text)) {
        bool keyed = false;
        for (const std::string& key : keys) {
            if (line.starts_with(key + ": ")) {
                split.byKey[key] += line.substr(key.size() + 2) + "\n";
                keyed = true;
            }
        }
        if (!keyed) {
            split.unkeyed.push_back(line);
        }
    }
    return split;
}

// The row of the table of results for `key`: its result words and its exit status.
std::string ResultRow(const KeyedLines& lines, const std::string& key) {
    for (const std::string& line : lines.unkeyed) {
        if (line.starts_with(key + " ")) {
            return line;
        }
    }
    return {};
}

class BoardsTest : public testing::Test {
protected:
    BoardsTest() {
        // A program over the whole flash, so that every block is written and verified.
        std::mt19937 random(20);
        for (std::uint8_t& byte : image_) {
            byte = static_cast<std::uint8_t>(random());
        }
        WriteWholeFile(hexFile(), FormatHexImage(image_));
    }
    std::string hexFile() const { return (dir_ / "program.hex").string(); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // Runs averlin-cli on the board the binary runs on (board_under_test.h): with the firmware in
    // the loop, --sim gets --sim-firmware beside it, so that every board runs the firmware.
    CliRun Run(std::vector<std::string> args) {
        const auto sim = std::find(args.begin(), args.end(), "--sim");
        if (Fx2BoardUnderTest() && sim != args.end()) {
            args.insert(sim + 1, "--sim-firmware");
        }
        return RunCli(std::move(args), dir_);
    }

    TempDir dir_;
    TargetImage image_{};
};

TEST_F(BoardsTest, ListShowsEveryVirtualBoardThatIsPluggedIn) {
    const CliRun text =
        Run({"--sim", "--sim-boards", "3", "--sim-board", "2", "--sim-no-board", "list"});
    ASSERT_EQ(text.status, 0) << text.err;
    const std::vector<std::string> lines = Lines(text.out);
    ASSERT_EQ(lines.size(), 2u) << text.out;
    EXPECT_THAT(lines[0], testing::StartsWith("sim-1  "));
    EXPECT_THAT(lines[1], testing::StartsWith("sim-3  "));
    EXPECT_THAT(lines[0], HasSubstr("virtual"));

    const CliRun json = Run(
        {"--sim", "--sim-boards", "3", "--sim-board", "sim-2", "--sim-no-board", "list", "--json"});
    ASSERT_EQ(json.status, 0) << json.err;
    const nlohmann::json list = nlohmann::json::parse(json.out);
    ASSERT_TRUE(list.is_array());
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]["key"], "sim-1");
    EXPECT_EQ(list[1]["key"], "sim-3");
    for (const auto& board : list) {
        // The same facts as the line of text, each under its own name.
        for (const char* field : {"vendor_id", "product_id", "firmware", "driver", "speed"}) {
            EXPECT_TRUE(board.contains(field)) << field;
        }
        EXPECT_EQ(board["driver"], "virtual");
    }
    EXPECT_THAT(lines[0], HasSubstr(list[0]["vendor_id"].get<std::string>() + ":" +
                                    list[0]["product_id"].get<std::string>()));
}

struct ChoiceCase {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;
};

class BoardChoiceErrors : public BoardsTest, public testing::WithParamInterface<ChoiceCase> {};

TEST_P(BoardChoiceErrors, RefusedAsAUsageErrorBeforeAnyBoardRuns) {
    std::vector<std::string> args = GetParam().args;
    for (std::string& word : args) {
        word = word == "HEX" ? hexFile() : word == "TRACE" ? path("t.trace") : word;
    }
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(run.err, HasSubstr(GetParam().complaint));
    EXPECT_EQ(run.out, "");
    EXPECT_FALSE(std::filesystem::exists(path("t.trace")));
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BoardChoiceErrors,
    testing::Values(
        ChoiceCase{"SeveralBoardsNoneNamed",
                   {"--sim", "--sim-boards", "3", "id"},
                   "more than one board is present (sim-1, sim-2, sim-3): name one with --board"},
        ChoiceCase{"UnknownKey",
                   {"--sim", "--sim-boards", "2", "--board", "sim-7", "id"},
                   "--board sim-7: no board of that key is present (the keys: sim-1, sim-2)"},
        ChoiceCase{"BoardPastTheCount",
                   {"--sim", "--sim-boards", "2", "--sim-board", "3", "--sim-no-chip", "id"},
                   "--sim-board 3: there are only 2 virtual boards"},
        ChoiceCase{"NoBoards", {"--sim", "--sim-boards", "0", "id"}, "--sim-boards wants a count"},
        ChoiceCase{"BadBoardName", {"--sim", "--sim-board", "x", "id"}, "--sim-board wants"},
        ChoiceCase{"SimBoardsWithoutSim", {"--sim-boards", "2", "id"}, "need --sim"},
        ChoiceCase{"OneTraceForEveryBoard",
                   {"--sim", "--sim-boards", "2", "--all", "--trace", "TRACE", "id"},
                   "with several boards the name needs {key}"},
        ChoiceCase{"OneDumpForEveryBoard",
                   {"--sim", "--sim-boards", "2", "--all", "dump", "d.hex"},
                   "with several boards the name needs {key}"},
        ChoiceCase{"ListTakesOnlyJson", {"--sim", "list", "--all"}, "list takes --json"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(BoardsTest, BoardPicksThatBoardWithItsOwnChip) {
    const std::vector<std::string> twoBoards{"--sim", "--sim-boards", "2",   "--sim-board",
                                             "2",     "--sim-id",     "1234"};
    std::vector<std::string> args = twoBoards;
    args.insert(args.end(), {"--board", "sim-2", "--quiet", "id"});
    const CliRun second = Run(args);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_THAT(second.out, HasSubstr("34"));
    args = twoBoards;
    args.insert(args.end(), {"--board", "sim-1", "--quiet", "id"});
    const CliRun first = Run(args);
    ASSERT_EQ(first.status, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("0A"));
    EXPECT_THAT(first.out, testing::Not(HasSubstr("34")));
}

// Every board's own files (its trace and dump, named by its key) are checked before any board
// runs; the HEX files, the same for every board, are refused or noted once.
struct BeforeAnyBoardCase {
    const char* name;
    std::vector<std::string> args;  // after --sim --sim-boards 3 --all --quiet
    int status;
    std::string said;  // on standard error, once; DIR/ is the test's folder
};

class BeforeAnyBoard : public BoardsTest, public testing::WithParamInterface<BeforeAnyBoardCase> {
protected:
    BeforeAnyBoard() {
        // Two data bytes and a protection section: accepted, with a line about the protection.
        WriteWholeFile(path("protected.hex"),
                       ":020000000102FB\r\n:020000040010EA\r\n:020000000707F0\r\n:00000001FF\r\n");
        WriteWholeFile(path("bad.hex"), ":0200000001020000\r\n:00000001FF\r\n");
        // sim-2's trace would overwrite the file that every board programs.
        WriteWholeFile(path("sim-2.trace"), ReadWholeFile(hexFile()));
    }
    std::string Expand(const std::string& word) const {
        for (const char* name : {"protected.hex", "bad.hex", "sim-2.trace", "{key}.trace"}) {
            if (word == name) {
                return path(name);
            }
        }
        return word;
    }
};

TEST_P(BeforeAnyBoard, IsCheckedBeforeAnyBoardRuns) {
    std::vector<std::string> args{"--sim", "--sim-boards", "3", "--all", "--quiet"};
    for (const std::string& word : GetParam().args) {
        args.push_back(Expand(word));
    }
    const CliRun run = Run(args);
    EXPECT_EQ(run.status, GetParam().status) << run.err;
    std::string said = GetParam().said;
    said.replace(said.find("DIR/"), 4, path(""));
    const std::size_t at = run.err.find(said);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(said, at + 1), std::string::npos) << "said twice: " << run.err;
    EXPECT_TRUE(run.err.starts_with("averlin-cli: ")) << "led by a board's key: " << run.err;
    if (GetParam().status != 0) {
        EXPECT_EQ(run.out, "") << "a board ran";
        EXPECT_FALSE(std::filesystem::exists(path("sim-1.trace")));
    } else {
        EXPECT_THAT(run.out, testing::MatchesRegex("(.|\n)*sim-3 +success +[0-9.]+ +0\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, BeforeAnyBoard,
    testing::Values(
        BeforeAnyBoardCase{
            "RefusedHexFile",
            {"--trace", "{key}.trace", "prog", "bad.hex"},
            5,
            "prog: DIR/bad.hex: line 1: the record's length does not match its byte count"},
        BeforeAnyBoardCase{"ProtectionDataNoted",
                           {"prog", "protected.hex", "verify", "protected.hex"},
                           0,
                           "prog: DIR/protected.hex: 2 bytes of protection data"},
        BeforeAnyBoardCase{"SecondBoardsTraceOnTheFileOfProg",
                           {"--trace", "{key}.trace", "prog", "sim-2.trace"},
                           1,
                           "--trace DIR/sim-2.trace is the file of prog; it is not overwritten"}),
    [](const auto& row) { return std::string(row.param.name); });

// Four boards: two good ones, one without a chip, one unplugged at a transfer drawn at random.
// The good ones end as one board alone does (texts, trace and dump byte for byte), the others
// each with their own message and status; the process ends with the largest status.
TEST_F(BoardsTest, FourBoardsTheFailingOnesFailAlone) {
    const std::vector<std::string> commands{"prog", hexFile(), "verify", hexFile()};
    std::vector<std::string> alone{"--sim", "--trace", path("alone.trace")};
    alone.insert(alone.end(), commands.begin(), commands.end());
    alone.insert(alone.end(), {"dump", path("alone.hex")});
    const CliRun one = Run(alone);
    ASSERT_EQ(one.status, 0) << one.err;
    const std::string aloneTrace = ReadWholeFile(path("alone.trace"));
    const auto transfers = static_cast<std::uint32_t>(Lines(aloneTrace).size());
    ASSERT_GT(transfers, 100u);

    std::random_device seeder;
    const std::uint32_t seed = seeder();
    std::mt19937 random(seed);
    const std::uint32_t unplugAt =
        std::uniform_int_distribution<std::uint32_t>(1, transfers)(random);
    SCOPED_TRACE("board 4 unplugged at transfer " + std::to_string(unplugAt) + " (seed " +
                 std::to_string(seed) + ")");

    std::vector<std::string> all{"--sim",
                                 "--sim-boards",
                                 "4",
                                 "--sim-board",
                                 "3",
                                 "--sim-no-chip",
                                 "--sim-board",
                                 "4",
                                 "--sim-unplug-at",
                                 std::to_string(unplugAt),
                                 "--all",
                                 "--trace",
                                 path("{key}.trace")};
    all.insert(all.end(), commands.begin(), commands.end());
    all.insert(all.end(), {"dump", path("{key}.hex")});
    const CliRun run = Run(all);
    const std::vector<std::string> keys{"sim-1", "sim-2", "sim-3", "sim-4"};
    const KeyedLines out = SplitByKey(run.out, keys);
    KeyedLines err = SplitByKey(run.err, keys);

    EXPECT_EQ(run.status, kTimedOut) << run.err;
    for (const std::string key : {"sim-1", "sim-2"}) {
        SCOPED_TRACE(key);
        EXPECT_EQ(out.byKey.at(key), one.out);
        EXPECT_EQ(err.byKey.count(key), 0u) << err.byKey[key];
        EXPECT_TRUE(ReadWholeFile(path(key + ".trace")) == aloneTrace) << "the traces differ";
        EXPECT_EQ(ReadWholeFile(path(key + ".hex")), ReadWholeFile(path("alone.hex")));
        EXPECT_THAT(ResultRow(out, key), testing::MatchesRegex("sim-[12] +success +[0-9.]+ +0"));
    }
    // No chip: PROG. times out on the first block; the run stops there.
    EXPECT_THAT(err.byKey["sim-3"], HasSubstr("(It seems no chip is inserted.)"));
    EXPECT_THAT(ResultRow(out, "sim-3"),
                testing::MatchesRegex("sim-3 +target timed out +[0-9.]+ +3"));
    EXPECT_FALSE(std::filesystem::exists(path("sim-3.hex")));
    // Unplugged: the fatal path ends that board's run alone.
    EXPECT_THAT(ResultRow(out, "sim-4"), testing::MatchesRegex("sim-4 +board failure +[0-9.]+ +2"));
    EXPECT_THAT(err.byKey["sim-4"], testing::Not(testing::IsEmpty()));
    EXPECT_FALSE(std::filesystem::exists(path("sim-4.hex")));
    EXPECT_THAT(out.unkeyed.front(), testing::MatchesRegex("board +result +seconds +exit status"));
    EXPECT_EQ(out.unkeyed.size(), 5u) << run.out;
}

}  // namespace

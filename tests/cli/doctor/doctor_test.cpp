// averlin-cli doctor on the virtual board: each step made to fail in turn, the exit status of the
// first failing step, and the report.

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "support/board_under_test.h"
#include "support/run_cli.h"

namespace {

using testing::HasSubstr;
using testing::Not;

// Runs averlin-cli on the board under test: with the firmware in the loop, --sim gets
// --sim-firmware beside it.
CliRun RunOnBoard(std::vector<std::string> args, const TempDir& dir) {
    const auto sim = std::find(args.begin(), args.end(), "--sim");
    if (Fx2BoardUnderTest() && sim != args.end()) {
        args.insert(sim + 1, "--sim-firmware");
    }
    return RunCli(args, dir);
}

// The result word of each step's line, in order: "ok", "FAIL" or "skip".
std::vector<std::string> Results(const std::string& out) {
    std::vector<std::string> results;
    for (const std::string& line : Lines(out)) {
        if (!line.empty() && line[0] >= '1' && line[0] <= '7') {
            const std::size_t at = line.find_first_not_of(' ', 13);
            results.push_back(line.substr(13, line.find(' ', at) - 13));
        }
    }
    return results;
}

std::vector<std::string> Words(std::string_view text) {
    std::vector<std::string> words;
    std::istringstream in{std::string(text)};
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

struct DoctorCase {
    const char* name;
    std::vector<std::string> options;  // between --sim and doctor
    int status;
    const char* results;  // the seven result words
    const char* failure;  // in the output when a step fails
};

class DoctorSteps : public testing::TestWithParam<DoctorCase> {};

TEST_P(DoctorSteps, EachFailureShowsInItsStepAndSetsTheStatus) {
    const DoctorCase& row = GetParam();
    TempDir dir;
    std::vector<std::string> args{"--sim"};
    args.insert(args.end(), row.options.begin(), row.options.end());
    args.push_back("doctor");
    const CliRun run = RunOnBoard(args, dir);
    EXPECT_EQ(run.status, row.status) << run.out << run.err;
    EXPECT_EQ(Results(run.out), Words(row.results)) << run.out;
    EXPECT_THAT(run.out, HasSubstr(row.failure));
    const bool failed = std::string_view(row.results).find("FAIL") != std::string_view::npos;
    EXPECT_EQ(run.out.find("  check: ") != std::string::npos, failed)
        << "a check line for a failure, and only then";
}

INSTANTIATE_TEST_SUITE_P(
    Cli, DoctorSteps,
    testing::Values(
        DoctorCase{"good_board", {}, 0, "ok ok ok ok ok ok ok", "came back on EP6 unchanged"},
        DoctorCase{"no_board",
                   {"--sim-no-board"},
                   2,
                   "FAIL skip skip skip skip skip skip",
                   "no board found"},
        DoctorCase{"no_chip", {"--sim-no-chip"}, 3, "ok ok ok ok FAIL skip ok", ": absent"},
        DoctorCase{"loopback_refused",
                   {"--sim-refuse-request", "1"},
                   2,
                   "ok ok FAIL ok ok ok ok",
                   "refused the loopback request"},
        DoctorCase{"start_up_refused",
                   {"--sim-refuse-request", "3"},
                   2,
                   "ok ok ok FAIL skip skip skip",
                   "ctrl in req=00 val=8955 idx=0000 len=2 -> fail"},
        DoctorCase{"port_read_refused",
                   {"--sim-refuse-request", "14"},
                   2,
                   "ok ok ok FAIL skip skip skip",
                   "ctrl in req=03 val=0000 idx=0000 len=2 -> fail"},
        DoctorCase{"wrong_id",
                   {"--sim-id", "0B", "--expect-id", "0A"},
                   7,
                   "ok ok ok ok ok FAIL ok",
                   "silicon ID 0B, expected 0A"},
        DoctorCase{"right_id",
                   {"--sim-id", "010B", "--expect-id", "0x0b"},
                   0,
                   "ok ok ok ok ok ok ok",
                   "silicon ID 0B as expected"},
        DoctorCase{"slow_gpif_clock",
                   {"--sim-clock", "--sim-ifclk", "30000000"},
                   3,
                   "ok ok ok ok ok ok FAIL",
                   "wait before the first poll learned 5606 us, computed 3511 us"},
        DoctorCase{"clocked_at_48_mhz",
                   {"--sim-clock"},
                   0,
                   "ok ok ok ok ok ok ok",
                   "50 done at the first poll (100 %)"}),
    [](const auto& row) { return std::string(row.param.name); });

struct UsageCase {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;
};

class DoctorUsage : public testing::TestWithParam<UsageCase> {};

TEST_P(DoctorUsage, RefusedBeforeTheBoard) {
    TempDir dir;
    std::vector<std::string> args = GetParam().args;
    const std::filesystem::path taken = dir / "taken.txt";
    const auto name = std::find(args.begin(), args.end(), "TAKEN");
    if (name != args.end()) {
        *name = taken.string();
        WriteWholeFile(taken, "mine");
    }
    const CliRun run = RunOnBoard(args, dir);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, HasSubstr(GetParam().complaint));
    if (name != args.end()) {
        EXPECT_EQ(ReadWholeFile(taken), "mine") << "never written over";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, DoctorUsage,
    testing::Values(
        UsageCase{"after_a_command", {"--sim", "id", "doctor"}, "a command of its own"},
        UsageCase{"unknown_word", {"--sim", "doctor", "--fast"}, "nothing else, not --fast"},
        UsageCase{"report_without_file", {"--sim", "doctor", "--report"}, "needs a file name"},
        UsageCase{"report_onto_a_file", {"--sim", "doctor", "--report", "TAKEN"}, "exists already"},
        UsageCase{"with_trace", {"--sim", "--trace", "t.txt", "doctor"}, "without --trace"},
        UsageCase{"expect_id_not_hex", {"--sim", "--expect-id", "0G", "doctor"}, "not '0G'"},
        UsageCase{
            "expect_id_three_digits", {"--sim", "--expect-id", "10A", "doctor"}, "not '10A'"}),
    [](const auto& row) { return std::string(row.param.name); });

// The sections of the report, in order, each found after the one before.
TEST(CliDoctorReport, HoldsTheSectionsAndDoctorsLinesAndNothingOfTheMachine) {
    TempDir dir;
    const std::string report = (dir / "report.txt").string();
    const CliRun run = RunOnBoard({"--sim", "--sim-no-chip", "doctor", "--report", report}, dir);
    ASSERT_EQ(run.status, 3) << run.err;
    const std::string text = ReadWholeFile(report);
    std::size_t at = 0;
    for (const std::string_view section :
         {"averlin-cli " AVERLIN_VERSION "\n", "build: ", "OS: ", "USB library: ",
          "averlin-cli list --json:\n[", "\"key\": \"sim-1\"", "descriptors as read:\n",
          "idVendor:idProduct  1209:0001", "doctor:\n", "trace of GET ID:\n"}) {
        const std::size_t found = text.find(section, at);
        ASSERT_NE(found, std::string::npos) << section << " after " << at << "\n" << text;
        at = found;
    }
    // doctor's lines, as printed, between "doctor:" and the trace.
    const std::size_t lines = text.find("doctor:\n") + 8;
    const std::string printed = run.out.substr(0, run.out.find("report written to"));
    EXPECT_EQ(text.substr(lines, printed.size()), printed);
    EXPECT_THAT(text, HasSubstr("trace of GET ID:\n(GET ID did not run)\n"))
        << "step 6 is skipped without a chip";
    EXPECT_THAT(run.out, HasSubstr("report written to " + report));
    // Nothing else of the machine: no host name, no user name, no folder of this run.
    std::array<char, 256> host{};
    ASSERT_EQ(gethostname(host.data(), host.size() - 1), 0);
    EXPECT_THAT(text, Not(HasSubstr(host.data())));
    if (const char* user = std::getenv("USER"); user != nullptr && std::string(user).size() > 2) {
        EXPECT_THAT(text, Not(HasSubstr(user)));
    }
    EXPECT_THAT(text, Not(HasSubstr(dir.path().string())));
}

TEST(CliDoctorReport, KeepsTheTraceOfTheGetIdFromOpenToClose) {
    TempDir dir;
    const std::string report = (dir / "report.txt").string();
    const std::string trace = (dir / "id.trace").string();
    ASSERT_EQ(RunOnBoard({"--sim", "doctor", "--report", report}, dir).status, 0);
    // The GET ID of the window: the same transfers as averlin-cli id's own trace.
    ASSERT_EQ(RunOnBoard({"--sim", "--trace", trace, "id"}, dir).status, 0);
    const std::string text = ReadWholeFile(report);
    const std::string kept = text.substr(text.find("trace of GET ID:\n") + 17);
    EXPECT_EQ(kept, ReadWholeFile(trace));
    EXPECT_THAT(kept, HasSubstr("open Ezusb-0 -> "));
    EXPECT_TRUE(kept.ends_with("close\n"));
}

}  // namespace

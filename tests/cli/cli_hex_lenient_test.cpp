// HEX files with --lenient, the window's rules: where a refusal points to it, the bytes it leaves
// out, and a file the loader refuses (exit 5, no board traffic after start-up).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

// A refusal points to --lenient only where the loader would take in every data byte for the
// flash; --lenient says how many data bytes it leaves out.
struct LenientHintCase {
    const char* name;
    std::string content;
    bool hint;
    int lenientStatus;
    const char* note;  // what --lenient says of the bytes it leaves out; nullptr: nothing
};

class LenientHint : public CliTest, public testing::WithParamInterface<LenientHintCase> {};

TEST_P(LenientHint, OnlyWhereLenientProgramsEveryByte) {
    const std::string file = path("f.hex");
    WriteWholeFile(file, GetParam().content);
    const CliRun strict = Run({"--sim", "--quiet", "prog", file});
    EXPECT_EQ(strict.status, 5);
    EXPECT_EQ(strict.err.find("--lenient") != std::string::npos, GetParam().hint) << strict.err;
    const CliRun lenient = Run({"--sim", "--quiet", "--lenient", "prog", file});
    EXPECT_EQ(lenient.status, GetParam().lenientStatus) << lenient.err;
    if (GetParam().note == nullptr) {
        EXPECT_THAT(lenient.err, testing::Not(HasSubstr("not programmed")));
    } else {
        EXPECT_THAT(lenient.err, HasSubstr("prog: " + file + ": " + GetParam().note));
        EXPECT_EQ(lenient.err.find(GetParam().note), lenient.err.rfind(GetParam().note));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, LenientHint,
    testing::Values(
        LenientHintCase{"WrongChecksum", ":0400000001020304FF\r\n" + kEndRecord, true, 0, nullptr},
        LenientHintCase{"DataAfterTheEnd",
                        DataRecord(0, {1}) + kEndRecord + DataRecord(0x10, {1, 2, 3}), false, 0,
                        "3 data bytes of the file are not programmed"},
        LenientHintCase{"Overlapping",
                        DataRecord(0, {1, 2, 3, 4}) + DataRecord(2, {9, 9}) + kEndRecord, false, 0,
                        "2 data bytes of the file are not programmed"},
        LenientHintCase{"UnknownTypeThenData",
                        DataRecord(0, {1}) + ":00000006FA\r\n" + DataRecord(0x10, {1, 2}) +
                            ":020000040010EA\r\n" + DataRecord(0, {7}) + kEndRecord,
                        false, 0, "3 data bytes of the file are not programmed"},
        LenientHintCase{"DataAt4000", DataRecord(0, {1}) + DataRecord(0x4000, {1}) + kEndRecord,
                        false, 5, nullptr}),
    [](const testing::TestParamInfo<LenientHintCase>& p) { return p.param.name; });

// --lenient: the window's rules. A file the strict check refuses programs as the window would
// (a wrong checksum is not read), and a file the loader refuses gives the window's message.
TEST_F(CliTest, LenientProgramsAsTheWindowDoes) {
    WriteWholeFile(path("sum.hex"), ":0400000001020304FF\r\n" + kEndRecord);
    const CliRun run = Run({"--sim", "--lenient", "--quiet", "prog", path("sum.hex"), "read", "0"});
    EXPECT_EQ(run.status, 0) << run.err;
    Image expected;
    expected.fill(kUnsetByte);
    expected[0] = 1, expected[1] = 2, expected[2] = 3, expected[3] = 4;
    EXPECT_THAT(run.out, HasSubstr(Printed(Dump(Block(expected, 0)))));
}

struct BadFileCase {
    const char* name;
    const char* content;  // nullptr: the file does not exist
    const char* command;
    std::string_view message;
    int requestsAfterStartup;  // VERIFY ends target access even when the load failed
};

class LenientBadHexFile : public CliTest, public testing::WithParamInterface<BadFileCase> {};

TEST_P(LenientBadHexFile, ExitFiveAndNoBoardTrafficAfterStartUp) {
    const std::string file = path("bad.hex");
    if (GetParam().content != nullptr) {
        WriteWholeFile(file, GetParam().content);
    }
    // Start-up as the trace of a good run shows it: everything before the first command.
    const CliRun good = Run({"--sim", "--trace", path("good.trace"), "erase"});
    ASSERT_EQ(good.status, 0);
    const std::vector<std::string> goodTrace = Lines(ReadWholeFile(path("good.trace")));
    const CliRun run =
        Run({"--sim", "--lenient", "--trace", path("bad.trace"), GetParam().command, file, "id"});
    EXPECT_EQ(run.status, 5);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_THAT(run.err, testing::StartsWith(std::string(messages::kAppCaption) + ": " +
                                             std::string(GetParam().message)));
    const std::vector<std::string> trace = Lines(ReadWholeFile(path("bad.trace")));
    ASSERT_GE(trace.size(), 2u);
    EXPECT_EQ(trace.back(), "close");
    // The start-up is the open, the operating mode, three port writes, the GPIF setting and
    // three waveforms: the first nine lines of every run.
    const std::size_t startup = 9;
    ASSERT_GE(goodTrace.size(), startup);
    ASSERT_EQ(trace.size(),
              startup + static_cast<std::size_t>(GetParam().requestsAfterStartup) + 1);
    EXPECT_TRUE(std::equal(trace.begin(), trace.begin() + startup, goodTrace.begin()));
    EXPECT_THAT(goodTrace[startup - 1], HasSubstr("req=05"));  // the last waveform load
    if (GetParam().requestsAfterStartup == 1) {
        EXPECT_THAT(trace[startup], testing::StartsWith("ctrl in req=02 val=0008 idx=0000"));
    }
}

const BadFileCase kBadFileCases[] = {
    {.name = "ProgNotHex",
     .content = "hello\r\n",
     .command = "prog",
     .message = messages::kNotHexFile,
     .requestsAfterStartup = 0},
    {.name = "ProgTextAfterEnd",
     .content = ":00000001FF\r\nmore\r\n",
     .command = "prog",
     .message = messages::kNotHexFile,
     .requestsAfterStartup = 0},
    {.name = "ProgMissing",
     .content = nullptr,
     .command = "prog",
     .message = messages::kCannotOpenFile,
     .requestsAfterStartup = 0},
    {.name = "VerifyNotHex",
     .content = "hello\r\n",
     .command = "verify",
     .message = messages::kNotHexFile,
     .requestsAfterStartup = 1},
};

INSTANTIATE_TEST_SUITE_P(Cli, LenientBadHexFile, testing::ValuesIn(kBadFileCases),
                         [](const testing::TestParamInfo<BadFileCase>& p) { return p.param.name; });

TEST_F(CliTest, NoFileSelectedIsExitFive) {
    const CliRun strict = Run({"--sim", "prog", dir_.path().string() + "/"});
    EXPECT_EQ(strict.status, 5);
    EXPECT_THAT(strict.err, HasSubstr("not a regular file"));
    const CliRun lenient = Run({"--sim", "--lenient", "prog", dir_.path().string() + "/"});
    EXPECT_EQ(lenient.status, 5);
    EXPECT_EQ(lenient.err, MessageLine(messages::kAppCaption, messages::kNoFileSelected));
}

}  // namespace

// The strict check of HEX files, averlin-cli's default: what it refuses before the board is
// opened (exit 5, the line and the fault named), and the files it takes (the chip maker's sections,
// srec_cat's and objcopy's).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <string>
#include <vector>

#include "cli_rig.h"

using testing::HasSubstr;
using testing::IsEmpty;

namespace {

struct StrictCase {
    const char* name;
    std::string content;
    const char* command;
    const char* complaint;  // where and what, as the message names it
};

class StrictHex : public CliTest, public testing::WithParamInterface<StrictCase> {};

// Every file that today's loader would take in part or misread is refused whole before the board
// is opened: exit 5, the file, the line and the fault named, and not even the open on the trace.
TEST_P(StrictHex, RefusedBeforeTheBoardIsOpened) {
    const std::string file = path("bad.hex");
    WriteWholeFile(file, GetParam().content);
    const CliRun run = Run({"--sim", "--trace", path("t.trace"), "id", GetParam().command, file});
    EXPECT_EQ(run.status, 5);
    EXPECT_THAT(run.out, IsEmpty());  // id did not run either
    EXPECT_THAT(run.err, HasSubstr(std::string(GetParam().command) + ": " + file + ": " +
                                   GetParam().complaint));
    EXPECT_THAT(run.err, HasSubstr("Nothing was sent to the board"));
    EXPECT_EQ(ReadWholeFile(path("t.trace")), "");
}

const StrictCase kStrictCases[] = {
    {.name = "Empty", .content = "", .command = "prog", .complaint = "the file is empty"},
    {.name = "CutAtALineEnd",
     .content = DataRecord(0, {1, 2}),
     .command = "prog",
     .complaint = "no end-of-file record"},
    {.name = "SegmentAt4000",
     .content = DataRecord(0, {1}) + ":020000020400F8\r\n" + DataRecord(0, {1}) + kEndRecord,
     .command = "prog",
     .complaint = "line 3: data between 4000 and FFFF"},
    {.name = "WrongChecksum",
     .content = ":040000000102030400\r\n" + kEndRecord,
     .command = "verify",
     .complaint = "line 1: wrong checksum"},
    {.name = "NonHexDigits",
     .content = DataRecord(0, {1}) + ":020000004G1Z\r\n" + kEndRecord,
     .command = "prog",
     .complaint = "line 2, character 11: not a hexadecimal digit"},
    {.name = "Nul",
     .content = DataRecord(0, {1}) +
                std::string(":01000\0"
                            "0041BE\r\n",
                            14) +
                kEndRecord,
     .command = "prog",
     .complaint = "line 2, character 7: not a hexadecimal digit"},
    {.name = "DataPastTheFlash",
     .content = DataRecord(0x3FF0, std::vector<std::uint8_t>(32, 1)) + kEndRecord,
     .command = "verify",
     .complaint = "line 1: data between 4000 and FFFF"},
    {.name = "TextAfterTheEnd",
     .content = DataRecord(0, {1}) + kEndRecord + "\r\nmore\r\n",
     .command = "prog",
     .complaint = "line 4: line after the end-of-file record"},
};

INSTANTIATE_TEST_SUITE_P(Cli, StrictHex, testing::ValuesIn(kStrictCases),
                         [](const testing::TestParamInfo<StrictCase>& p) { return p.param.name; });

TEST_F(CliTest, StrictCheckRefusesWhatIsNotARegularFile) {
    ASSERT_EQ(mkfifo(path("fifo.hex").c_str(), 0600), 0);
    for (const std::string& file :
         {path("fifo.hex"), std::string("/dev/zero"), path("missing.hex")}) {
        SCOPED_TRACE(file);
        for (const bool lenient : {false, true}) {
            std::vector<std::string> args{"--sim"};
            if (lenient) {
                args.push_back("--lenient");
            }
            args.insert(args.end(), {"prog", file});
            const CliRun run = Run(args);
            EXPECT_EQ(run.status, 5);
            if (file != path("missing.hex")) {
                EXPECT_THAT(run.err, HasSubstr(file + ": not a regular file"));
            } else if (!lenient) {
                EXPECT_THAT(run.err, HasSubstr(file + ": cannot be opened or read"));
            } else {  // the loader's own message, as in the window
                EXPECT_THAT(run.err, HasSubstr(messages::kCannotOpenFile));
            }
        }
    }
}

TEST_F(CliTest, StrictCheckAcceptsTheMakersSectionsAfterTheImage) {
    WriteWholeFile(hexFile(),
                   fixture_.text.substr(0, fixture_.text.size() - kEndRecord.size()) +
                       ":020000040010EA\r\n" + DataRecord(0, {0xFF, 0xFF}) + ":020000040020DA\r\n" +
                       DataRecord(0, {static_cast<std::uint8_t>(Sum16(fixture_.image) >> 8),
                                      static_cast<std::uint8_t>(Sum16(fixture_.image))}) +
                       kEndRecord);
    const CliRun run = Run({"--sim", "--quiet", "prog", hexFile(), "verify", hexFile()});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(run.out,
                testing::EndsWith("V-OK\n" + ChecksumLine(fixture_.image, fixture_.image)));
}

// Files as srec_cat and objcopy write them (made by tests/image/data/make_tool_hex.sh): the 04
// record with upper 0000 first, sections above the flash by an 04 or an 02 record. Both readings
// program the image the file holds, read here from the bytes the tools were given.
struct ToolFileCase {
    const char* name;
    const char* file;
    bool tail;               // the 40 bytes at 3F00
    std::size_t bytesAbove;  // data bytes at 10000 and above
};

class ToolHexFile : public CliTest, public testing::WithParamInterface<ToolFileCase> {};

TEST_P(ToolHexFile, ProgramsAndVerifiesTheImageTheFileHolds) {
    const std::filesystem::path file =
        std::filesystem::path(AVERLIN_SOURCE_DIR) / "fuzz/corpus/hex_loader_fuzz" / GetParam().file;
    Image expected;
    expected.fill(kUnsetByte);
    for (std::size_t i = 0; i < 100; ++i) {
        expected[i] = static_cast<std::uint8_t>(7 * i + 3);
    }
    for (std::size_t i = 0; GetParam().tail && i < 40; ++i) {
        expected[0x3F00 + i] = static_cast<std::uint8_t>(0xA0 + i);
    }
    for (const bool lenient : {false, true}) {
        SCOPED_TRACE(lenient ? "--lenient" : "strict");
        const std::string dump = path(lenient ? "lenient.hex" : "strict.hex");
        std::vector<std::string> args{"--sim", "--quiet"};
        if (lenient) {
            args.push_back("--lenient");
        }
        args.insert(args.end(), {"prog", file.string(), "verify", file.string(), "dump", dump});
        const CliRun run = Run(args);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_THAT(run.out, HasSubstr("V-OK\n"));
        EXPECT_EQ(Raw(LoadWithProductLoader(dump)), Raw(expected));
        const std::string note = std::to_string(GetParam().bytesAbove) +
                                 " data bytes of the file are not programmed: they lie at 10000 "
                                 "and above, outside the flash";
        if (lenient && GetParam().bytesAbove != 0) {
            EXPECT_THAT(run.err, HasSubstr("prog: " + file.string() + ": " + note));
        } else {
            EXPECT_THAT(run.err, testing::Not(HasSubstr("not programmed")));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, ToolHexFile,
    testing::Values(ToolFileCase{"SrecCat", "srec-cat-default.hex", true, 0},
                    ToolFileCase{"SrecCatSectionAbove", "srec-cat-section-above.hex", false, 64},
                    ToolFileCase{"Objcopy", "objcopy-plain.hex", false, 0},
                    ToolFileCase{"ObjcopySegmentAbove", "objcopy-segment-above.hex", false, 64}),
    [](const testing::TestParamInfo<ToolFileCase>& p) { return p.param.name; });

}  // namespace

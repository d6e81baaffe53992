// firmware eeprom-write and eeprom-read on Fx2Board: their argument checks, the write and the
// file read back, and what they say when the board fails them.
#include "cli/firmware/firmware_eeprom.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "board/fx2/embedded_fx2_firmware.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "support/case_name.h"
#include "support/stream_text.h"

namespace {

namespace fs = std::filesystem;
using Words = std::vector<std::string>;

struct CheckCase {
    const char* name;
    Words arguments;
    const char* error;
};

class EepromWriteCheck : public testing::TestWithParam<CheckCase> {};

TEST_P(EepromWriteCheck, TakesNothingOrASerialThatFitsTheSlot) {
    EXPECT_EQ(CheckEepromWriteArguments(GetParam().arguments), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EepromWriteCheck,
    testing::Values(
        CheckCase{"nothing", {}, ""}, CheckCase{"serial", {"--serial", "AV-17"}, ""},
        CheckCase{"serial_joined", {"--serial=AV-17"}, ""},
        CheckCase{"serial_missing", {"--serial"}, "--serial needs a serial number"},
        CheckCase{"serial_empty",
                  {"--serial="},
                  "--serial: the serial number must be 1 to 31 printable ASCII characters"},
        CheckCase{"serial_too_long",
                  {"--serial", std::string(32, 'X')},
                  "--serial: the serial number must be 1 to 31 printable ASCII characters"},
        CheckCase{"a_file", {"x.iic"}, "takes --serial TEXT only, not 'x.iic'"},
        CheckCase{"more", {"--serial", "A", "B"}, "takes --serial TEXT only, not 'B'"}),
    RowName<CheckCase>);

class EepromCommands : public testing::Test {
protected:
    EepromCommands() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("averlin-eeprom-" + std::to_string(random()));
        fs::create_directories(dir_);
        out_ = TemporaryStream();
        err_ = TemporaryStream();
    }
    ~EepromCommands() override {
        for (std::FILE* stream : {out_, err_}) {
            if (stream != nullptr) {
                std::fclose(stream);
            }
        }
        fs::remove_all(dir_);
    }

    void SetUp() override {
        ASSERT_NE(out_, nullptr);
        ASSERT_NE(err_, nullptr);
        if (EmbeddedFx2EepromImage().empty()) {
            GTEST_SKIP() << "built without SDCC: no EEPROM image in the program";
        }
    }

    ExitStatus Write(Fx2Board& board, const Words& arguments) {
        SimChannel channel(board);
        const DeviceHandle handle = channel.OpenDevice("Ezusb-0");
        return RunEepromWrite(arguments, channel, handle, out_, err_);
    }

    ExitStatus Read(Fx2Board& board, const Words& arguments) {
        SimChannel channel(board);
        const DeviceHandle handle = channel.OpenDevice("Ezusb-0");
        return RunEepromRead(arguments, channel, handle, out_, err_);
    }

    static std::string Text(std::FILE* stream) { return StreamText(stream); }

    static std::string Contents(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream bytes;
        bytes << in.rdbuf();
        return bytes.str();
    }

    std::string Path(const char* name) const { return (dir_ / name).string(); }

    fs::path dir_;
    std::FILE* out_;
    std::FILE* err_;
};

TEST_F(EepromCommands, AWrittenImageReadsBackIntoANewFileWithItsSerial) {
    Fx2Board board;
    ASSERT_EQ(Write(board, {"--serial", "AV-17"}), ExitStatus::kSuccess) << Text(err_);
    const std::span<const std::uint8_t> builtIn = EmbeddedFx2EepromImage();
    EXPECT_EQ(Text(out_), "EEPROM written and read back: " + std::to_string(builtIn.size()) +
                              " bytes, serial AV-17; the board starts Averlin's firmware by "
                              "itself when it is plugged in again\n");
    const std::string file = Path("board.iic");
    ASSERT_EQ(EepromReadFileFault(Words{file}), "");
    ASSERT_EQ(Read(board, {file}), ExitStatus::kSuccess) << Text(err_);
    const std::string read = Contents(file);
    ASSERT_EQ(read.size(), builtIn.size()) << "the image up to its end record";
    const auto held = board.Eeprom().Contents();
    EXPECT_TRUE(std::equal(read.begin(), read.end(), held.begin(), [](char a, std::uint8_t b) {
        return static_cast<std::uint8_t>(a) == b;
    }));
    EXPECT_NE(Text(out_).find("board.iic: the EEPROM's C2 boot image, " +
                              std::to_string(builtIn.size()) + " bytes (serial AV-17)"),
              std::string::npos)
        << Text(out_);
    EXPECT_EQ(EepromReadFileFault(Words{file}),
              file + " exists already; eeprom-read makes a new file");
}

// The check of the words is made while the command line is parsed: it touches no file, not even
// to see whether FILE may be made; the run looks before the board is opened.
TEST_F(EepromCommands, TheArgumentCheckLeavesTheFileSystemAlone) {
    const std::string taken = Path("taken.iic");
    std::ofstream(taken) << "keep me";
    const std::string nowhere = Path("no-such-folder/board.iic");
    const auto listing = [this] {
        std::vector<fs::path> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(dir_)) {
            names.push_back(entry.path());
        }
        return names;
    };
    const std::vector<fs::path> before = listing();
    const fs::file_time_type changed = fs::last_write_time(dir_);

    EXPECT_EQ(CheckEepromReadArguments(Words{taken}), "");
    EXPECT_EQ(CheckEepromReadArguments(Words{Path("new.iic")}), "");
    EXPECT_EQ(CheckEepromReadArguments(Words{nowhere}), "");
    EXPECT_EQ(CheckEepromReadArguments(Words{"--force"}), "has no option --force");
    EXPECT_EQ(CheckEepromReadArguments(Words{}), "needs a file");

    EXPECT_EQ(listing(), before);
    EXPECT_EQ(fs::last_write_time(dir_), changed) << "no file made and removed there";
    EXPECT_EQ(EepromReadFileFault(Words{taken}),
              taken + " exists already; eeprom-read makes a new file");
    EXPECT_NE(EepromReadFileFault(Words{nowhere}), "");
    EXPECT_EQ(EepromReadFileFault(Words{Path("new.iic")}), "");
}

TEST_F(EepromCommands, ABlankEepromIsReadWhole) {
    Fx2Board board;
    const std::string file = Path("blank.bin");
    ASSERT_EQ(Read(board, {file}), ExitStatus::kSuccess) << Text(err_);
    EXPECT_EQ(Contents(file), std::string(16384, '\xFF'));
    EXPECT_EQ(Text(out_), file +
                              ": all 16384 bytes of the EEPROM, which holds no C2 boot image (not "
                              "a C2 boot image (the first byte is not C2))\n");
}

TEST_F(EepromCommands, AFailedWriteSaysWhereAndAFailedReadWritesNothing) {
    VirtualBoardSettings settings;
    settings.faults.refuseVendorRequest = 3;  // the write of the second piece
    Fx2Board board(settings);
    EXPECT_EQ(Write(board, {}), ExitStatus::kBoardFailure);
    EXPECT_EQ(Text(err_),
              "averlin-cli: firmware eeprom-write: the board refused the write at EEPROM address "
              "0020\n  the EEPROM's first byte (C2) is written last, so the board does not boot "
              "a partial image; run eeprom-write again\n");
    VirtualBoardSettings unplugged;
    unplugged.faults.unplugAtTransfer = 10;
    Fx2Board gone(unplugged);
    const std::string file = Path("never.bin");
    EXPECT_EQ(Read(gone, {file}), ExitStatus::kBoardFailure);
    EXPECT_FALSE(fs::exists(file));
    EXPECT_NE(Text(err_).find("eeprom-read: the board refused the read at EEPROM address 0240; "
                              "nothing written"),
              std::string::npos)
        << Text(err_);
}

}  // namespace

// averlin-cli's `firmware` word on a board stand-in: the sub-words and their arguments, the image
// that `load` hands to the board (the built-in one or a file's, read whole before the board is
// touched), what `info` prints, and the exit statuses.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "board/fx2/embedded_fx2_firmware.h"
#include "cli/firmware/firmware_command.h"
#include "cli/firmware/firmware_run.h"
#include "cli/options/cli_options.h"
#include "support/fx2_ram_hex.h"
#include "support/scripted_channel.h"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;
using Caught = CaughtFirmwareRun;

class FakeFirmwareBoard : public FirmwareBoard {
public:
    OpenFailure LoadFirmware(const std::vector<Fx2RamSegment>& image) override {
        loaded.push_back(image);
        return loadResult;
    }
    std::optional<UsbBoardDescription> DescribeBoard() override { return description; }
    std::string DriverName() const override { return driver; }
    DriverChannel& Channel() override { return *channel; }
    std::string FailureReport() const override { return "the report"; }

    DriverChannel* channel = nullptr;

    OpenFailure loadResult = OpenFailure::kNone;
    std::optional<UsbBoardDescription> description;
    std::string driver = "WinUSB";
    std::vector<std::vector<Fx2RamSegment>> loaded;
};

std::filesystem::path WriteFile(const std::string& name, const std::string& text) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(FirmwareCommandTest, SubWordsAndTheirArguments) {
    struct Case {
        std::vector<std::string> words;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {{"load"}, ""},
        {{"load", "a.ihx"}, ""},
        {{"info"}, ""},
        {{}, "firmware needs one of: load info eeprom-write eeprom-read"},
        {{"flash"}, "unknown firmware command flash"},
        {{"load", "a.ihx", "b.ihx"}, "firmware load takes one file at most, not 'b.ihx'"},
        {{"load", "--force"}, "firmware load has no option --force"},
        {{"info", "x"}, "firmware info takes no argument, not 'x'"},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto command = ParseFirmwareCommand(c.words, error);
        EXPECT_EQ(command.has_value(), c.error.empty()) << testing::PrintToString(c.words);
        EXPECT_EQ(error, c.error);
    }
}

TEST(FirmwareCommandTest, TheCommandLineTakesFirmwareAloneAndOnTheRealBoardOnly) {
    struct Case {
        std::vector<std::string_view> args;
        CliParse::Action action;
        std::string error;
    };
    const Case cases[] = {
        {{"firmware", "info"}, CliParse::Action::kRun, ""},
        {{"--quiet", "firmware", "load", "x.ihx"}, CliParse::Action::kRun, ""},
        {{"--sim", "firmware", "info"},
         CliParse::Action::kUsageError,
         "firmware works on one real board only, without --sim, --trace and --all"},
        {{"--trace", "t", "firmware", "info"},
         CliParse::Action::kUsageError,
         "firmware works on one real board only, without --sim, --trace and --all"},
        {{"--all", "firmware", "info"},
         CliParse::Action::kUsageError,
         "firmware works on one real board only, without --sim, --trace and --all"},
        {{"--board", "1-4", "firmware", "eeprom-write", "--serial", "A1"},
         CliParse::Action::kRun,
         ""},
        {{"firmware", "eeprom-read"},
         CliParse::Action::kUsageError,
         "firmware eeprom-read needs a file"},
        {{"id", "firmware", "info"},
         CliParse::Action::kUsageError,
         "firmware is a command of its own: it cannot follow other commands"},
        {{"firmware", "info", "id"},
         CliParse::Action::kUsageError,
         "firmware info takes no argument, not 'id'"},
    };
    for (const Case& c : cases) {
        const CliParse parse = ParseCommandLine(c.args);
        EXPECT_EQ(parse.action, c.action) << parse.error;
        EXPECT_EQ(parse.error, c.error);
        if (c.action == CliParse::Action::kRun) {
            ASSERT_TRUE(parse.options.firmware);
            EXPECT_THAT(parse.options.commands, IsEmpty());
        }
    }
    const std::string usage = UsageText();
    for (const FirmwareSubcommand& s : FirmwareSubcommands()) {
        EXPECT_THAT(usage, HasSubstr("  firmware " + std::string(s.word)));
    }
}

TEST(FirmwareCommandTest, LoadHandsTheFilesImageToTheBoard) {
    const std::vector<Fx2RamSegment> image = {
        {0x0000, Fx2Pattern(600, 1)}, {0x1234, Fx2Pattern(3, 2)}, {0xE000, Fx2Pattern(0x200, 3)}};
    const auto path = WriteFile("averlin-firmware-load.ihx", Fx2HexOf(image, 16));
    FakeFirmwareBoard board;

    const Caught run = RunFirmware({"load", path.string()}, board);

    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.err;
    ASSERT_EQ(board.loaded.size(), 1u);
    EXPECT_EQ(board.loaded[0], image);
    EXPECT_EQ(run.out, "firmware loaded; the board is back\n");
    EXPECT_THAT(run.err, IsEmpty());
}

TEST(FirmwareCommandTest, ALoadThatFailsSaysWhyWithStatusTwo) {
    FakeFirmwareBoard board;
    board.loadResult = OpenFailure::kBoardNotBack;
    const auto path = WriteFile("averlin-firmware-fail.ihx", Fx2HexOf({{0, Fx2Pattern(8, 1)}}, 16));

    const Caught run = RunFirmware({"load", path.string()}, board);

    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_EQ(run.err, "averlin-cli: firmware load: the report\n");
    EXPECT_THAT(run.out, IsEmpty());
}

TEST(FirmwareCommandTest, AFileThatIsNoRamImageNeverReachesTheBoard) {
    struct Case {
        const char* label;
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"OutsideRam", Fx2HexOf({{0x4000, Fx2Pattern(4, 1)}}, 16),
         "line 1: data outside the FX2's RAM (0x0000-0x3FFF, 0xE000-0xE1FF)"},
        {"BadChecksum", ":0100000001FF\n:00000001FF\n", "line 1: checksum wrong"},
        {"NoEnd", ":0100000001FE\n", "no end record"},
        {"NoData", ":00000001FF\n", "holds no data"},
    };
    for (const Case& c : cases) {
        FakeFirmwareBoard board;
        const auto path = WriteFile(std::string("averlin-firmware-") + c.label + ".ihx", c.text);
        const Caught run = RunFirmware({"load", path.string()}, board);
        EXPECT_EQ(run.status, ExitStatus::kFileNotAccepted) << c.label;
        EXPECT_THAT(run.err, HasSubstr(c.error)) << c.label;
        EXPECT_THAT(board.loaded, IsEmpty()) << c.label;
    }
    FakeFirmwareBoard board;
    const Caught missing = RunFirmware({"load", "/nonexistent/averlin.ihx"}, board);
    EXPECT_EQ(missing.status, ExitStatus::kFileNotAccepted);
    EXPECT_THAT(board.loaded, IsEmpty());
}

TEST(FirmwareCommandTest, LoadWithoutAFileTakesTheBuiltInImage) {
    FakeFirmwareBoard board;
    const Caught run = RunFirmware({"load"}, board);
    if (EmbeddedFx2Firmware() == nullptr) {
        EXPECT_EQ(run.status, ExitStatus::kUsageError);
        EXPECT_THAT(run.err, HasSubstr("built without the firmware"));
        EXPECT_THAT(board.loaded, IsEmpty());
        return;
    }
    EXPECT_EQ(run.status, ExitStatus::kSuccess);
    ASSERT_EQ(board.loaded.size(), 1u);
    EXPECT_EQ(board.loaded[0], *EmbeddedFx2Firmware());
}

TEST(FirmwareCommandTest, InfoShowsDriverIdsVersionSerialAndSpeed) {
    FakeFirmwareBoard board;
    UsbBoardDescription running;
    running.vendor = 0x1209;
    running.product = 0x0001;
    running.bcdDevice = 0x0123;
    running.manufacturer = "Averlin";
    running.productName = "FX2 programmer";
    running.serial = "0042";
    running.speed = UsbBoardDescription::Speed::kHigh;
    board.description = running;

    Caught run = RunFirmware({"info"}, board);
    EXPECT_EQ(run.status, ExitStatus::kSuccess);
    EXPECT_EQ(run.out,
              "driver:    WinUSB\n"
              "board:     1209:0001 FX2 programmer (Averlin)\n"
              "firmware:  version 1.2.3 (bcdDevice 0123)\n"
              "serial:    0042\n"
              "speed:     high speed (480 Mbit/s)\n");

    UsbBoardDescription blank;
    blank.vendor = 0x04B4;
    blank.product = 0x8613;
    blank.bootRom = true;
    blank.speed = UsbBoardDescription::Speed::kFull;
    board.description = blank;
    run = RunFirmware({"info"}, board);
    EXPECT_EQ(run.status, ExitStatus::kSuccess);
    EXPECT_EQ(run.out,
              "driver:    WinUSB\n"
              "board:     04B4:8613, answering from the FX2's boot ROM\n"
              "firmware:  none (a blank board; any command loads the built-in firmware)\n"
              "serial:    none\n"
              "speed:     full speed (12 Mbit/s)\n");

    // A board that may not be opened: what its device descriptor says, and why the rest is missing.
    UsbBoardDescription unopened = running;
    unopened.manufacturer.clear();
    unopened.productName.clear();
    unopened.serial.clear();
    unopened.stringsRead = false;
    board.description = unopened;
    run = RunFirmware({"info"}, board);
    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_EQ(run.out,
              "driver:    WinUSB\n"
              "board:     1209:0001\n"
              "firmware:  version 1.2.3 (bcdDevice 0123)\n"
              "serial:    unknown (not read)\n"
              "speed:     high speed (480 Mbit/s)\n");
    EXPECT_EQ(run.err,
              "averlin-cli: firmware info: the board's product, manufacturer and serial could not "
              "be read: the report\n");

    // A driver that has the board but reads no descriptors: the driver, then why no more.
    board.description.reset();
    board.driver = "EZ-USB general-purpose driver";
    run = RunFirmware({"info"}, board);
    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_EQ(run.out, "driver:    EZ-USB general-purpose driver\n");
    EXPECT_EQ(run.err, "averlin-cli: firmware info: the report\n");

    board.driver.clear();  // no board at all
    run = RunFirmware({"info"}, board);
    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_THAT(run.out, IsEmpty());
    EXPECT_EQ(run.err, "averlin-cli: firmware info: the report\n");
}

// The EEPROM's sub-words run on the board opened for them, and close it again.
TEST(FirmwareCommandTest, TheEepromSubWordsOpenTheBoardAndCloseIt) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::Open().Name("Ezusb-0")).Handle(3).Times(1);
    channel.Allow(ScriptedChannel::In(0xA9)).FailFrom(1);
    channel.Allow(ScriptedChannel::Out(0xA9)).FailFrom(1);
    channel.Allow(ScriptedChannel::Close()).Times(1);
    FakeFirmwareBoard board;
    board.channel = &channel;
    const auto file = std::filesystem::temp_directory_path() / "averlin-eeprom-read-test.iic";
    std::filesystem::remove(file);

    const Caught run = RunFirmware({"eeprom-read", file.string()}, board);

    EXPECT_EQ(run.status, ExitStatus::kBoardFailure) << run.err;
    ASSERT_GE(channel.Calls().size(), 2u);
    EXPECT_EQ(channel.Calls().front().kind, ScriptedChannel::Kind::kOpen);
    EXPECT_EQ(channel.Calls().back().kind, ScriptedChannel::Kind::kClose);
    EXPECT_EQ(channel.Calls().back().handle, 3);
    EXPECT_FALSE(std::filesystem::exists(file)) << "nothing written after a failed read";
}

TEST(FirmwareCommandTest, EepromReadRefusesATakenFileBeforeTheBoardIsOpened) {
    ScriptedChannel channel;  // no rule: any call fails the test
    FakeFirmwareBoard board;
    board.channel = &channel;
    const std::filesystem::path file = WriteFile("averlin-eeprom-read-taken.iic", "keep me");

    const Caught run = RunFirmware({"eeprom-read", file.string()}, board);

    EXPECT_EQ(run.status, ExitStatus::kUsageError);
    EXPECT_EQ(run.err, "averlin-cli: firmware eeprom-read " + file.string() +
                           " exists already; eeprom-read makes a new file\n");
    EXPECT_THAT(channel.Calls(), IsEmpty()) << "the board is not opened";
    {
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "keep me");
    }
    std::filesystem::remove(file);
}

TEST(FirmwareCommandTest, AnEepromSubWordWithoutABoardSaysWhy) {
    ScriptedChannel channel;
    channel.Allow(ScriptedChannel::Open()).Handle(kInvalidDeviceHandle);
    FakeFirmwareBoard board;
    board.channel = &channel;

    const Caught run = RunFirmware({"eeprom-write"}, board);

    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_EQ(run.err, "averlin-cli: the report\n");
    EXPECT_EQ(channel.Calls().size(), 1u) << "nothing but the open";
}

}  // namespace

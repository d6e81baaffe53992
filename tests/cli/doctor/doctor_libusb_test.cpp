// averlin-cli doctor on the libusb channel, the stand-in of libusb in front of the virtual board:
// what steps 1 and 2 read from the descriptors (IDs, strings, speed, driver, the udev rule),
// Averlin's firmware against another one, a blank board loaded at the open, access denied.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

#include "board/known_boards.h"
#include "board/libusb/libusb_channel.h"
#include "board/real/firmware_doctor_board.h"
#include "board/real/libusb_firmware_board.h"
#include "cli/doctor/doctor.h"
#include "libusb_stand_in.h"
#include "support/stream_text.h"

namespace {

using testing::HasSubstr;
using testing::Not;

constexpr const char* kRule = "/etc/udev/rules.d/60-averlin.rules";

struct DoctorRun {
    ExitStatus status = ExitStatus::kSuccess;
    std::string out;
    DoctorFindings findings;
};

class DoctorOnLibusb : public testing::Test {
protected:
    DoctorOnLibusb() {
        usb_stand_in::ResetBus();
        channel.SetPause([](int milliseconds) { usb_stand_in::TheBus().nowMs += milliseconds; });
    }

    // A board running a firmware at `id`, the virtual board behind it.
    usb_stand_in::Device& Plug(UsbId id) {
        usb_stand_in::Device device;
        device.id = id;
        device.board = &board;
        device.bcdDevice = 0x0123;
        device.serial = "A17";
        usb_stand_in::TheBus().devices.push_back(device);
        return usb_stand_in::TheBus().devices.back();
    }

    DoctorRun Run(std::optional<std::string> rule = std::string(kRule),
                  const DoctorOptions& options = {}) {
        LibusbFirmwareBoard firmware(channel, [] { return std::string("the report"); });
        FirmwareDoctorBoard doctorBoard(
            firmware, [this] { return std::string(OpenFailureText(channel.LastOpenFailure())); },
            rule,
            /*sleeps=*/false);
        std::FILE* out = TemporaryStream();
        std::FILE* err = TemporaryStream();
        DoctorRun run;
        run.status = RunDoctor(options, doctorBoard, out, err, run.findings);
        run.out = StreamText(out);
        std::fclose(out);
        std::fclose(err);
        return run;
    }

    static std::string Step(const DoctorRun& run, int number) {
        for (const DoctorStep& step : run.findings.steps) {
            if (step.number == number) {
                return DoctorLine(step);
            }
        }
        return {};
    }

    VirtualBoard board;
    LibusbChannel channel;
};

TEST_F(DoctorOnLibusb, NamesTheBoardItsFirmwareAndTheRuleFromTheDescriptors) {
    Plug(kFirmwareBoard);
    const DoctorRun run = Run();
    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.out;
    EXPECT_EQ(Step(run, 1),
              "1 USB        ok   1209:0001 \"Averlin FX2 programmer\", high speed (480 Mbit/s), "
              "driver libusb; opened; udev rule " +
                  std::string(kRule) + "\n");
    EXPECT_EQ(Step(run, 2),
              "2 firmware   ok   Averlin firmware 1.2.3 (bcdDevice 0123), serial A17; offers the "
              "board's requests, the bulk loopback, the boot EEPROM request and WinUSB's "
              "descriptors\n");
    EXPECT_THAT(Step(run, 3), HasSubstr(" ok "));
}

TEST_F(DoctorOnLibusb, PointsToTheFirmwareThisProgramCarriesWhenTheBoardHasAnother) {
    Plug(kFirmwareBoard);
    DoctorOptions options;
    options.builtInFirmware = 0x0124;
    EXPECT_THAT(Step(Run(std::string(kRule), options), 2),
                HasSubstr("descriptors (this program carries firmware 1.2.4: averlin-cli "
                          "firmware eeprom-write puts it on the board)\n"));
    options.builtInFirmware = 0x0123;
    EXPECT_THAT(Step(Run(std::string(kRule), options), 2), Not(HasSubstr("carries")));
}

TEST_F(DoctorOnLibusb, SkipsTheLoopbackOnAnotherFirmware) {
    Plug({0x04B4, 0x8613});  // a firmware that kept the FX2's IDs: strings and endpoints
    const DoctorRun run = Run();
    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.out;
    EXPECT_THAT(Step(run, 2), HasSubstr("ok   another firmware, version 1.2.3"));
    EXPECT_EQ(Step(run, 3), "3 data path  skip another firmware has no loopback request\n");
    EXPECT_THAT(Step(run, 6), HasSubstr("ok   silicon ID 0A"));
}

TEST_F(DoctorOnLibusb, SaysWhenNoRuleIsInstalled) {
    Plug(kFirmwareBoard);
    const DoctorRun run = Run(std::string{});
    EXPECT_THAT(Step(run, 1), HasSubstr("; opened; no udev rule installed (opened all the same)"));
}

TEST_F(DoctorOnLibusb, FailsTheFirstStepWhenAccessIsDenied) {
    Plug(kFirmwareBoard).deniedUntilMs = 1'000'000'000;
    const DoctorRun run = Run(std::string{});
    EXPECT_EQ(run.status, ExitStatus::kBoardFailure);
    EXPECT_THAT(Step(run, 1), HasSubstr("FAIL 1209:0001"));
    EXPECT_THAT(Step(run, 1), HasSubstr("it could not be opened\n  check: "));
    EXPECT_THAT(Step(run, 1), HasSubstr("no udev rule is installed"));
    EXPECT_EQ(Step(run, 7), "7 timing     skip needs the board (step 1)\n");
}

TEST_F(DoctorOnLibusb, ABlankBoardIsLoadedAtTheOpenAndDescribedAgain) {
    auto back = std::make_shared<usb_stand_in::Device>();
    back->id = kFirmwareBoard;
    back->board = &board;
    usb_stand_in::TheBus().devices.push_back(usb_stand_in::BootRomDevice(back, 300));
    const std::vector<Fx2RamSegment> image = {{0x0000, std::vector<std::uint8_t>(64, 0x5A)}};
    channel.SetFirmware(&image);
    const DoctorRun run = Run();
    EXPECT_EQ(run.status, ExitStatus::kSuccess) << run.out;
    EXPECT_THAT(Step(run, 1),
                HasSubstr("ok   04B4:8613 (a blank FX2: its boot ROM answers; the open loads "
                          "the firmware)"));
    EXPECT_THAT(Step(run, 2), HasSubstr("ok   Averlin firmware "));
    ASSERT_TRUE(run.findings.description);
    EXPECT_EQ(run.findings.description->product, kFirmwareBoard.product)
        << "the report keeps the descriptors read after the load";
}

}  // namespace

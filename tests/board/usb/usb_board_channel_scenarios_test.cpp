// The board's sequence over USB, scenario by scenario, on every port of the build with one test
// body: finding the board, else a blank FX2; its upload, the wait for it to come back and the
// open of the board that did; its description; and each way of the failure table, each reason
// and each name of the system's error as that port's system gives them. Each port's stand-in
// stands for its system's API in front of the virtual board (port_rig.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "board/known_boards.h"
#include "board/usb/open_failure_text.h"
#include "firmware/protocol.h"
#include "port_rig.h"
#include "support/fx2_ram_hex.h"

namespace {

using Speed = UsbBoardDescription::Speed;

enum class Kind {
    kRunning,            // a board that runs the firmware
    kRunningReloadable,  // one whose FX2 core takes a load and comes back 200 ms later
    kBlank,              // a blank FX2 that comes back loaded 300 ms later
    kBlankNeverBack,     // one that never comes back
};

struct Plugged {
    Kind kind = Kind::kRunning;
    int board = 0;  // the virtual board behind it (or behind it once it is back)
    const char* serial = "0001";
    Speed speed = Speed::kHigh;
};

enum class Fault {
    kNone,
    kDenyOpen,       // this user may not open the device
    kHoldElsewhere,  // another program holds the board
    kStallHold,      // the load's first transfer, the CPU's hold, stalls
    kStallWrite,     // its second, the first chunk, stalls
    kNoImage,        // the program has no firmware built in
    kUnplugMidRun,   // device 0 leaves once the board is open and answered one request
};

enum class Step { kOpen, kLoadFirmware, kDescribe, kList };

constexpr int kBoards = 3;
constexpr int kBackAfterMs = 300;
constexpr int kReloadBackAfterMs = 200;
// The first limit of the wait: the port's own.
constexpr int kPortLimit = -1;

// What a step ends with.
struct Outcome {
    // The reason (a refusal's is the port's own), and for an open the virtual board that the
    // handle's requests reach (-1: no handle).
    OpenFailure failure = OpenFailure::kNone;
    int reaches = -1;
    // The upload: whether one started, the device that got the image and runs it, the device
    // whose CPU stays held, the step that failed, how long the channel waited at least.
    bool uploads = false;
    int loaded = -1;
    int held = -1;
    Fx2LoadFailure loadFailure = Fx2LoadFailure::kNone;
    int waitedAtLeastMs = 0;
};

struct Scenario {
    const char* name;
    std::vector<Plugged> bus;
    Fault fault = Fault::kNone;
    Step step = Step::kOpen;
    const char* board = "Ezusb-0";
    Outcome outcome{};
    // DescribeBoard: the serial described (null: nothing described), speed, boot ROM.
    const char* serial = nullptr;
    Speed speed = Speed::kHigh;
    bool bootRom = false;
    // ListBoards: each device listed, in order (Listed).
    std::vector<std::string> listed{};
};

// A device of ListBoards as one line: "blank" for a blank FX2, else the number that opens it and
// its serial, or "unread" when its strings could not be read.
std::string Listed(const UsbListedBoard& board) {
    if (board.description && board.description->bootRom) {
        return "blank";
    }
    const std::string number = board.number ? std::to_string(*board.number) : "-";
    if (!board.description || !board.description->stringsRead) {
        return number + " unread";
    }
    return number + " " + board.description->serial;
}

const Plugged kRunning0{Kind::kRunning, 0, "A17"};
const Plugged kRunning1{Kind::kRunning, 1, "B42"};
const Plugged kBlankBackAs1{Kind::kBlank, 1, "C03"};
const Plugged kBlankBackAs0{Kind::kBlank, 0, "C03"};

// The blank FX2 loaded at open and the board that came back opened.
constexpr Outcome BlankLoaded(int device, int board) {
    return {.reaches = board, .uploads = true, .loaded = device, .waitedAtLeastMs = kBackAfterMs};
}

const std::vector<Scenario> kScenarios = {
    // Finding the board.
    {.name = "one_board", .bus = {kRunning0}, .outcome = {.reaches = 0}},
    {.name = "no_board", .bus = {}, .outcome = {.failure = OpenFailure::kNoDevice}},
    {.name = "no_board_of_that_number",
     .bus = {kRunning0},
     .board = "Ezusb-1",
     .outcome = {.failure = OpenFailure::kNoDevice}},
    {.name = "two_boards_first", .bus = {kRunning0, kRunning1}, .outcome = {.reaches = 0}},
    {.name = "two_boards_second",
     .bus = {kRunning0, kRunning1},
     .board = "Ezusb-1",
     .outcome = {.reaches = 1}},
    {.name = "two_boards_no_third",
     .bus = {kRunning0, kRunning1},
     .board = "Ezusb-2",
     .outcome = {.failure = OpenFailure::kNoDevice}},
    {.name = "no_access", .bus = {kRunning0}, .fault = Fault::kDenyOpen},
    {.name = "claim_refused", .bus = {kRunning0}, .fault = Fault::kHoldElsewhere},
    {.name = "gone_mid_run",
     .bus = {kRunning0},
     .fault = Fault::kUnplugMidRun,
     .outcome = {.reaches = 0}},

    // A blank FX2: loaded at open, waited for, and the board that came back opened.
    {.name = "blank_opened", .bus = {kBlankBackAs0}, .outcome = BlankLoaded(0, 0)},
    {.name = "blank_without_firmware_built_in",
     .bus = {kBlankBackAs0},
     .fault = Fault::kNoImage,
     .outcome = {.failure = OpenFailure::kFirmwareNotBuiltIn}},
    {.name = "upload_hold_refused",
     .bus = {kBlankBackAs0},
     .fault = Fault::kStallHold,
     .outcome = {.failure = OpenFailure::kUploadFailed,
                 .uploads = true,
                 .loadFailure = Fx2LoadFailure::kResetRefused}},
    {.name = "upload_write_refused",
     .bus = {kBlankBackAs0},
     .fault = Fault::kStallWrite,
     .outcome = {.failure = OpenFailure::kUploadFailed,
                 .uploads = true,
                 .held = 0,
                 .loadFailure = Fx2LoadFailure::kWriteRefused}},
    {.name = "board_not_back",
     .bus = {{Kind::kBlankNeverBack}},
     .outcome = {.failure = OpenFailure::kBoardNotBack,
                 .uploads = true,
                 .loaded = 0,
                 .waitedAtLeastMs = kPortLimit}},

    // A blank FX2 and a running board at once, in either order: the running board is there all
    // along, never the one coming back, and the board opened after the upload is the loaded one
    // wherever the bus lists it.
    {.name = "blank_and_running_open_running",
     .bus = {kRunning0, kBlankBackAs1},
     .outcome = {.reaches = 0}},
    {.name = "blank_and_running_open_blank",
     .bus = {kRunning0, kBlankBackAs1},
     .board = "Ezusb-1",
     .outcome = BlankLoaded(1, 1)},
    {.name = "running_after_blank_open_first",
     .bus = {kBlankBackAs1, kRunning0},
     .outcome = {.reaches = 0}},
    {.name = "running_after_blank_open_second",
     .bus = {kBlankBackAs1, kRunning0},
     .board = "Ezusb-1",
     .outcome = BlankLoaded(0, 1)},
    {.name = "blank_and_running_load",
     .bus = {kRunning0, kBlankBackAs1},
     .step = Step::kLoadFirmware,
     .outcome = {.uploads = true, .loaded = 1, .waitedAtLeastMs = kBackAfterMs}},
    {.name = "running_after_blank_load",
     .bus = {kBlankBackAs1, kRunning0},
     .step = Step::kLoadFirmware,
     .outcome = {.uploads = true, .loaded = 0, .waitedAtLeastMs = kBackAfterMs}},

    // firmware load: over the running firmware when there is no blank FX2.
    {.name = "load_over_running",
     .bus = {{Kind::kRunningReloadable, 0, "A17"}},
     .step = Step::kLoadFirmware,
     .outcome = {.uploads = true, .loaded = 0, .waitedAtLeastMs = kReloadBackAfterMs}},
    {.name = "load_nothing_there",
     .bus = {},
     .step = Step::kLoadFirmware,
     .outcome = {.failure = OpenFailure::kNoDevice}},
    {.name = "load_refused",
     .bus = {kBlankBackAs0},
     .fault = Fault::kStallWrite,
     .step = Step::kLoadFirmware,
     .outcome = {.failure = OpenFailure::kUploadFailed,
                 .uploads = true,
                 .held = 0,
                 .loadFailure = Fx2LoadFailure::kWriteRefused}},

    // firmware info: serials and speeds as the board gives them.
    {.name = "describe_serial", .bus = {kRunning0}, .step = Step::kDescribe, .serial = "A17"},
    {.name = "describe_second_serial",
     .bus = {kRunning0, kRunning1},
     .step = Step::kDescribe,
     .board = "Ezusb-1",
     .serial = "B42"},
    {.name = "describe_full_speed",
     .bus = {{Kind::kRunning, 0, "A17", Speed::kFull}},
     .step = Step::kDescribe,
     .serial = "A17",
     .speed = Speed::kFull},
    {.name = "describe_blank",
     .bus = {kBlankBackAs0},
     .step = Step::kDescribe,
     .serial = "",
     .bootRom = true},
    {.name = "describe_blank_beside_running",
     .bus = {kRunning0, kBlankBackAs1},
     .step = Step::kDescribe,
     .board = "Ezusb-1",
     .serial = "",
     .bootRom = true},
    // The listing: the same list of the port as the open's, nothing loaded.
    {.name = "list_two_boards",
     .bus = {kRunning0, kRunning1},
     .step = Step::kList,
     .listed = {"0 A17", "1 B42"}},
    {.name = "list_blank_beside_running",
     .bus = {kRunning0, kBlankBackAs1},
     .step = Step::kList,
     .listed = {"0 A17", "blank"}},
    {.name = "list_a_board_that_may_not_be_opened",
     .bus = {kRunning0},
     .fault = Fault::kDenyOpen,
     .step = Step::kList,
     .listed = {"0 unread"}},
    {.name = "list_nothing", .bus = {}, .step = Step::kList},
    {.name = "describe_nothing",
     .bus = {},
     .step = Step::kDescribe,
     .outcome = {.failure = OpenFailure::kNoDevice}},
};

void PrintTo(const Scenario& scenario, std::ostream* out) {
    *out << scenario.name;
}

class CountingObserver final : public Fx2UploadObserver {
public:
    void UploadStarted() override { ++started; }
    void WaitingForBoard(int) override {}
    void UploadEnded(OpenFailure result, Fx2LoadFailure) override { ended.push_back(result); }
    int started = 0;
    std::vector<OpenFailure> ended;
};

using Param = std::tuple<PortRigMaker, Scenario>;

class UsbPortScenarioTest : public testing::TestWithParam<Param> {
protected:
    // One request of the firmware's that every board answers: port 0's pins.
    bool Request(UsbBoardChannel& channel, DeviceHandle handle) {
        std::array<std::uint8_t, AVERLIN_ANSWER_BYTES> answer{};
        std::uint32_t bytes = 0;
        return channel.VendorRequest(handle, 1, 0, AVERLIN_REQUEST_READ_PIO_PORT, 0, 0,
                                     answer.data(), AVERLIN_ANSWER_BYTES, bytes) != 0 &&
               bytes == AVERLIN_ANSWER_BYTES;
    }
    std::vector<std::uint32_t> RequestsPerBoard() const {
        std::vector<std::uint32_t> counts;
        for (const VirtualBoard& board : boards) {
            counts.push_back(board.Counts().vendorRequests);
        }
        return counts;
    }

    std::array<VirtualBoard, kBoards> boards;
    const std::vector<Fx2RamSegment> image = {{0x0000, Fx2Pattern(5000, 0x11)},
                                              {0xE000, Fx2Pattern(64, 0x42)}};
};

TEST_P(UsbPortScenarioTest, EndsAsThePortsSystemHasIt) {
    const auto& [port, scenario] = GetParam();
    const std::unique_ptr<PortRig> rig = port.make();
    for (const Plugged& plugged : scenario.bus) {
        VirtualBoard* board = &boards.at(static_cast<std::size_t>(plugged.board));
        switch (plugged.kind) {
            case Kind::kRunning:
                rig->PlugRunning({board, plugged.serial, plugged.speed});
                break;
            case Kind::kRunningReloadable:
                rig->PlugRunning({board, plugged.serial, plugged.speed, kReloadBackAfterMs});
                break;
            case Kind::kBlank:
                rig->PlugBlank({board, kBackAfterMs, plugged.serial});
                break;
            case Kind::kBlankNeverBack:
                rig->PlugBlank({nullptr});
                break;
        }
    }
    const Outcome& outcome = scenario.outcome;
    PortRefusal expected{outcome.failure, {}};
    if (scenario.fault == Fault::kDenyOpen) {
        expected = rig->DenyOpen();
    } else if (scenario.fault == Fault::kHoldElsewhere) {
        expected = rig->HoldElsewhere();
    } else if (scenario.fault == Fault::kStallHold || scenario.fault == Fault::kStallWrite) {
        rig->StallLoadTransfer(scenario.fault == Fault::kStallHold ? 1 : 2);
    }

    std::unique_ptr<UsbBoardChannel> channel = rig->MakeChannel();
    channel->SetFirmware(scenario.fault == Fault::kNoImage ? nullptr : &image);
    CountingObserver observer;
    channel->SetUploadObserver(&observer);
    int waited = 0;
    channel->SetPause([&](int milliseconds) {
        waited += milliseconds;
        rig->NowMs() += milliseconds;
    });

    switch (scenario.step) {
        case Step::kOpen: {
            const DeviceHandle handle = channel->OpenDevice(scenario.board);
            if (outcome.reaches < 0) {
                EXPECT_EQ(handle, kInvalidDeviceHandle);
                break;
            }
            ASSERT_GE(handle, 0) << OpenFailureText(channel->LastOpenFailure()) << " "
                                 << channel->LastOpenDetail();
            std::vector<std::uint32_t> reached(kBoards, 0);
            reached[static_cast<std::size_t>(outcome.reaches)] = 1;
            EXPECT_TRUE(Request(*channel, handle));
            EXPECT_EQ(RequestsPerBoard(), reached) << "the board of that name, no other";
            if (scenario.fault == Fault::kUnplugMidRun) {
                rig->Unplug(0);
                std::array<std::uint8_t, 64> data{};
                std::uint32_t bytes = 7;
                EXPECT_FALSE(Request(*channel, handle));
                EXPECT_EQ(channel->BulkRead(handle, 3, data.data(), 64, bytes), 0);
                EXPECT_EQ(bytes, 0u);
                EXPECT_EQ(RequestsPerBoard(), reached) << "nothing reaches a board that left";
                channel->CloseDevice(handle);
                EXPECT_EQ(channel->OpenDevice(scenario.board), kInvalidDeviceHandle);
                expected.failure = OpenFailure::kNoDevice;
            }
            break;
        }
        case Step::kLoadFirmware:
            EXPECT_EQ(channel->LoadFirmware(image), outcome.failure);
            EXPECT_EQ(RequestsPerBoard(), std::vector<std::uint32_t>(kBoards, 0))
                << "loading opens no board";
            break;
        case Step::kDescribe: {
            const std::optional<UsbBoardDescription> described =
                channel->DescribeBoard(scenario.board);
            ASSERT_EQ(described.has_value(), scenario.serial != nullptr);
            if (!described) {
                break;
            }
            EXPECT_EQ(described->serial, scenario.serial);
            EXPECT_EQ(described->speed, scenario.speed);
            EXPECT_EQ(described->bootRom, scenario.bootRom);
            EXPECT_EQ((UsbId{described->vendor, described->product}),
                      scenario.bootRom ? kBootRoms[0] : kFirmwareBoard);
            EXPECT_EQ(described->productName, scenario.bootRom ? "" : "Averlin FX2 programmer");
            break;
        }
        case Step::kList: {
            std::vector<UsbListedBoard> found;
            ASSERT_TRUE(channel->ListBoards(found));
            std::vector<std::string> listed;
            for (const UsbListedBoard& board : found) {
                listed.push_back(Listed(board));
            }
            EXPECT_EQ(listed, scenario.listed);
            EXPECT_EQ(RequestsPerBoard(), std::vector<std::uint32_t>(kBoards, 0))
                << "listing sends no request of the firmware's";
            expected = {};
            break;
        }
    }
    EXPECT_EQ(channel->LastOpenFailure(), expected.failure)
        << OpenFailureText(channel->LastOpenFailure());
    EXPECT_EQ(channel->LastOpenDetail(), expected.name);
    EXPECT_EQ(channel->LastLoadFailure(), outcome.loadFailure);

    EXPECT_EQ(observer.started, outcome.uploads ? 1 : 0);
    if (outcome.loaded >= 0) {
        const auto device = static_cast<std::size_t>(outcome.loaded);
        EXPECT_TRUE(rig->HoldsImage(device, image)) << "the image in device " << device;
        EXPECT_FALSE(rig->CpuHeld(device)) << "its CPU let run";
    }
    if (outcome.held >= 0) {
        EXPECT_TRUE(rig->CpuHeld(static_cast<std::size_t>(outcome.held)));
    }
    const int atLeast =
        outcome.waitedAtLeastMs == kPortLimit ? rig->WaitLimitMs() : outcome.waitedAtLeastMs;
    EXPECT_GE(waited, atLeast) << "waited for the board to come back";
    if (!outcome.uploads) {
        EXPECT_EQ(waited, 0);
    }

    channel.reset();
    EXPECT_TRUE(rig->AllReturned()) << "every handle the port took went back";
}

std::string CaseName(const testing::TestParamInfo<Param>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Ports, UsbPortScenarioTest,
                         testing::Combine(testing::ValuesIn(PortRigs()),
                                          testing::ValuesIn(kScenarios)),
                         CaseName);

}  // namespace

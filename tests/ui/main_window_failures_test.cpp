// The commands when the target does not answer in time and when the board refuses a request:
// the message shown, where each command stops, the texts left and how target access ends.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "platform/messages.h"
#include "ui/command_table.h"
#include "ui/window_rig.h"

namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

constexpr TextBox kStat = TextBox::Text_Stat;

// A full image with a different byte at every address of a block.
std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(0x4000);
    for (std::size_t a = 0; a < image.size(); ++a) {
        image[a] = static_cast<std::uint8_t>((a * 13u + a / 64u + 1u) & 0xFFu);
    }
    return image;
}

std::vector<std::string> ImageRecords() {
    return HexRecordsOf(Image());
}

// A started window whose chip already holds Image(), a file of it selected and block 07 typed.
struct CommandRig {
    explicit CommandRig(VirtualBoardSettings settings) : rig(WithImage(std::move(settings))) {
        rig.Start();
        const auto dir = FreshDirectory("failures");
        WriteHexFile(dir / "image.hex", ImageRecords());
        rig.SelectFile(dir, "image.hex");
        rig.view.blockText = "07";
        start = rig.log.size();
    }
    static VirtualBoardSettings WithImage(VirtualBoardSettings settings) {
        settings.flash = Image();
        return settings;
    }
    EventLog Log() const { return rig.LogFrom(start); }

    WindowRig rig;
    std::size_t start = 0;
};

// The 1-based number, counted from the board's creation, of the `nth` transfer of the given
// kind ("bulk out" or "bulk in") that follows the first event `after` (from the command's start
// when empty) in a clean run's log.
std::uint32_t TransferNumber(const EventLog& log, std::string_view kind, std::string_view after,
                             std::uint32_t nth) {
    std::uint32_t number = 0;
    bool counting = after.empty();
    for (const std::string& line : log) {
        if (!counting && line == after) {
            counting = true;
        }
        if (line.starts_with(kind)) {
            ++number;
            if (counting && --nth == 0) {
                return number;
            }
        }
    }
    ADD_FAILURE() << "no such transfer: " << kind << " after " << after;
    return 0;
}

// k read exchanges without their header, then the end of target access.
EventLog HeaderlessReadsThenEnd(int k) {
    EventLog tail;
    for (int i = 0; i < k; ++i) {
        tail.push_back(event::kTriggerRead);
        tail.push_back(event::kBulkIn);
    }
    tail.push_back(event::kEndAccessWrite);
    tail.push_back(event::kAccessPause);
    return tail;
}

enum class Fault {
    kNoChip,           // nothing in the socket
    kSilentCall,       // the n-th supervisory call never raises the data line
    kEndlessCall,      // the n-th supervisory call keeps the data line high
    kRefuseBulkWrite,  // the n-th bulk write after the marker fails
    kRefuseBulkRead,   // the n-th bulk read after the marker fails
    kShortBulkRead,    // every bulk read brings 23 bytes
};

enum class Tail {
    kEndAccess,  // then only the end of target access
    kDone,       // "DONE", then the end of target access
    kNothing,    // the command stops without ending target access
};

struct TimeoutCase {
    const char* name;
    CommandId command;
    Fault fault;
    std::uint32_t n;
    const char* marker = "";  // for bulk faults: counted after this event of a clean run
    std::string_view message;
    const char* status;
    const char* data = "";  // used when dumpBlock < 0
    int dumpBlock = -1;     // the data box shows the dump of this chip block
    Tail tail;
    int headerlessReads = 0;  // read exchanges after the message, before the tail
};

constexpr std::string_view kWait = messages::kWaitAndPollTimeout;
constexpr std::string_view kSend = messages::kTransmitTimeout;

// Supervisory calls as the virtual chip counts them: the two that the initialisation waits for
// (its third table runs no call); then GET ID: the ID table read; ERASE: the erase; PROG.: the ID
// table read, the erase and one write per block (block b is call 5 + b); READ: the block read;
// VERIFY: one block read per block (block b is call 3 + b).
const TimeoutCase kTimeoutCases[] = {
    {.name = "GetId_NoChip",
     .command = CommandId::GetId,
     .fault = Fault::kNoChip,
     .n = 0,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "GetId_FirstInitSilent",
     .command = CommandId::GetId,
     .fault = Fault::kSilentCall,
     .n = 1,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "GetId_SecondInitBusy",
     .command = CommandId::GetId,
     .fault = Fault::kEndlessCall,
     .n = 2,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "GetId_IdSetupSilent",
     .command = CommandId::GetId,
     .fault = Fault::kSilentCall,
     .n = 3,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "GetId_IdSetupBusy",
     .command = CommandId::GetId,
     .fault = Fault::kEndlessCall,
     .n = 3,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "GetId_ZeroBitsNeverSent",
     .command = CommandId::GetId,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .message = kSend,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "GetId_FirstHeaderNeverSent",
     .command = CommandId::GetId,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .marker = "bulk out 22",
     .message = kSend,
     .status = "--",
     .tail = Tail::kEndAccess,
     .headerlessReads = 2},
    {.name = "GetId_FirstReplyLost",
     .command = CommandId::GetId,
     .fault = Fault::kRefuseBulkRead,
     .n = 1,
     .message = kSend,
     .status = "--",
     .tail = Tail::kEndAccess,
     .headerlessReads = 1},

    {.name = "Erase_NoChip",
     .command = CommandId::Erase,
     .fault = Fault::kNoChip,
     .n = 0,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Erase_FirstInitSilent",
     .command = CommandId::Erase,
     .fault = Fault::kSilentCall,
     .n = 1,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Erase_EraseBusy",
     .command = CommandId::Erase,
     .fault = Fault::kEndlessCall,
     .n = 3,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Erase_EraseSilent",
     .command = CommandId::Erase,
     .fault = Fault::kSilentCall,
     .n = 3,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Erase_LaunchNeverSent",
     .command = CommandId::Erase,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .message = kSend,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Erase_EraseTableNeverSent",
     .command = CommandId::Erase,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .marker = "bulk out 484",
     .message = kSend,
     .status = "--",
     .tail = Tail::kEndAccess},

    {.name = "Program_NoChip",
     .command = CommandId::Program,
     .fault = Fault::kNoChip,
     .n = 0,
     .message = kWait,
     .status = "--",
     .tail = Tail::kNothing},
    {.name = "Program_SecondInitSilent",
     .command = CommandId::Program,
     .fault = Fault::kSilentCall,
     .n = 2,
     .message = kWait,
     .status = "--",
     .tail = Tail::kNothing},
    {.name = "Program_IdSetupBusy",
     .command = CommandId::Program,
     .fault = Fault::kEndlessCall,
     .n = 3,
     .message = kWait,
     .status = "--",
     .tail = Tail::kNothing},
    {.name = "Program_EraseSilent",
     .command = CommandId::Program,
     .fault = Fault::kSilentCall,
     .n = 4,
     .message = kWait,
     .status = "ID:0A",
     .data = "ChipID = 0A",
     .tail = Tail::kNothing},
    {.name = "Program_LaunchNeverSent",
     .command = CommandId::Program,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .message = kSend,
     .status = "--",
     .tail = Tail::kNothing},
    {.name = "Program_Block42Silent",
     .command = CommandId::Program,
     .fault = Fault::kSilentCall,
     .n = 5 + 0x42,
     .message = kWait,
     .status = "DONE",
     .data = "ChipID = 0A",
     .tail = Tail::kDone},
    {.name = "Program_Block42NeverSent",
     .command = CommandId::Program,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .marker = "set Stat 42 ",
     .message = kSend,
     .status = "DONE",
     .data = "ChipID = 0A",
     .tail = Tail::kDone},
    {.name = "Program_LastBlockBusy",
     .command = CommandId::Program,
     .fault = Fault::kEndlessCall,
     .n = 5 + 0xFF,
     .message = kWait,
     .status = "DONE",
     .data = "ChipID = 0A",
     .tail = Tail::kDone},

    {.name = "Read_NoChip",
     .command = CommandId::Read,
     .fault = Fault::kNoChip,
     .n = 0,
     .message = kWait,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Read_FirstInitBusy",
     .command = CommandId::Read,
     .fault = Fault::kEndlessCall,
     .n = 1,
     .message = kWait,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Read_BlockReadSilent",
     .command = CommandId::Read,
     .fault = Fault::kSilentCall,
     .n = 3,
     .message = kWait,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Read_LaunchNeverSent",
     .command = CommandId::Read,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .message = kSend,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Read_FirstHeaderNeverSent",
     .command = CommandId::Read,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .marker = "bulk out 22",
     .message = kSend,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Read_TenthReplyLost",
     .command = CommandId::Read,
     .fault = Fault::kRefuseBulkRead,
     .n = 10,
     .message = kSend,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 54},
    {.name = "Read_RepliesShort",
     .command = CommandId::Read,
     .fault = Fault::kShortBulkRead,
     .n = 0,
     .message = kSend,
     .status = "READ:07",
     .tail = Tail::kEndAccess,
     .headerlessReads = 63},

    {.name = "Verify_NoChip",
     .command = CommandId::Verify,
     .fault = Fault::kNoChip,
     .n = 0,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Verify_SecondInitSilent",
     .command = CommandId::Verify,
     .fault = Fault::kSilentCall,
     .n = 2,
     .message = kWait,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Verify_LaunchNeverSent",
     .command = CommandId::Verify,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .message = kSend,
     .status = "--",
     .tail = Tail::kEndAccess},
    {.name = "Verify_Block0Silent",
     .command = CommandId::Verify,
     .fault = Fault::kSilentCall,
     .n = 3,
     .message = kWait,
     .status = "00",
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Verify_Block1FBusy",
     .command = CommandId::Verify,
     .fault = Fault::kEndlessCall,
     .n = 3 + 0x1F,
     .message = kWait,
     .status = "1F",
     .dumpBlock = 0x1E,
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Verify_LastBlockSilent",
     .command = CommandId::Verify,
     .fault = Fault::kSilentCall,
     .n = 3 + 0xFF,
     .message = kWait,
     .status = "FF",
     .dumpBlock = 0xFE,
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Verify_Block1FNeverSent",
     .command = CommandId::Verify,
     .fault = Fault::kRefuseBulkWrite,
     .n = 1,
     .marker = "set Stat 1F",
     .message = kSend,
     .status = "1F",
     .dumpBlock = 0x1E,
     .tail = Tail::kEndAccess,
     .headerlessReads = 64},
    {.name = "Verify_FirstReplyLost",
     .command = CommandId::Verify,
     .fault = Fault::kRefuseBulkRead,
     .n = 1,
     .message = kSend,
     .status = "00",
     .tail = Tail::kEndAccess,
     .headerlessReads = 63},
    {.name = "Verify_Block1FSixthReplyLost",
     .command = CommandId::Verify,
     .fault = Fault::kRefuseBulkRead,
     .n = 6,
     .marker = "set Stat 1F",
     .message = kSend,
     .status = "1F",
     .dumpBlock = 0x1E,
     .tail = Tail::kEndAccess,
     .headerlessReads = 58},
    {.name = "Verify_RepliesShort",
     .command = CommandId::Verify,
     .fault = Fault::kShortBulkRead,
     .n = 0,
     .message = kSend,
     .status = "00",
     .tail = Tail::kEndAccess,
     .headerlessReads = 63},
};

void PrintTo(const TimeoutCase& c, std::ostream* os) {
    *os << c.name;
}

class TimeoutTest : public testing::TestWithParam<TimeoutCase> {};

TEST_P(TimeoutTest, ShowsTheMessageStopsAndEndsAccessAtItsStopPoint) {
    const TimeoutCase& c = GetParam();
    VirtualBoardSettings settings;
    if (c.fault == Fault::kRefuseBulkWrite || c.fault == Fault::kRefuseBulkRead) {
        CommandRig clean{VirtualBoardSettings{}};
        clean.rig.Run(Command(c.command).handler);
        ASSERT_EQ(clean.rig.window.LastOutcome(), CommandOutcome::Done);
        const EventLog log = HostSide(clean.rig.log);
        if (c.fault == Fault::kRefuseBulkWrite) {
            settings.faults.refuseBulkWrite = TransferNumber(log, "bulk out", c.marker, c.n);
        } else {
            settings.faults.refuseBulkRead = TransferNumber(log, "bulk in", c.marker, c.n);
        }
    }
    switch (c.fault) {
        case Fault::kNoChip:
            settings.chipInserted = false;
            break;
        case Fault::kSilentCall:
            settings.faults.silentCall = c.n;
            break;
        case Fault::kEndlessCall:
            settings.faults.endlessCall = c.n;
            break;
        case Fault::kShortBulkRead:
            settings.faults.bulkReadLimit = 23;
            break;
        case Fault::kRefuseBulkWrite:
        case Fault::kRefuseBulkRead:
            break;
    }
    CommandRig run{settings};
    WindowRig& rig = run.rig;

    EXPECT_FALSE(rig.Run(Command(c.command).handler));

    EXPECT_THAT(rig.host.messages,
                ElementsAre(RecordingHost::Message{std::string(c.message),
                                                   std::string(messages::kAppCaption)}));
    EXPECT_EQ(rig.window.AbortCode(), 1);
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::TargetTimeout);
    EXPECT_EQ(rig.panel.status, c.status);
    if (c.dumpBlock >= 0) {
        EXPECT_EQ(rig.panel.data,
                  DumpOf64(BlockOf(Image(), static_cast<std::size_t>(c.dumpBlock))));
    } else {
        EXPECT_EQ(rig.panel.data, c.data);
    }

    // Before the message: the time-out stopped the GPIF and drove port 0 to 0x08 at once.
    const EventLog log = HostSide(run.Log());
    const auto message =
        std::find(log.begin(), log.end(), event::Message(c.message, messages::kAppCaption));
    ASSERT_NE(message, log.end());
    ASSERT_GE(message - log.begin(), 2);
    EXPECT_THAT(EventLog(message - 2, message),
                ElementsAre(event::kStopGpif, event::kEndAccessWrite));

    EventLog expectedTail = HeaderlessReadsThenEnd(c.headerlessReads);
    if (c.tail == Tail::kDone) {
        expectedTail.insert(expectedTail.end() - 2, event::Set(kStat, "DONE"));
    } else if (c.tail == Tail::kNothing) {
        expectedTail.clear();
    }
    EXPECT_THAT(EventLog(message + 1, log.end()), ElementsAreArray(expectedTail));
}

INSTANTIATE_TEST_SUITE_P(Sites, TimeoutTest, testing::ValuesIn(kTimeoutCases),
                         [](const auto& param) { return std::string(param.param.name); });

TEST(ProgramTimeoutTest, StopsAtBlock42AndProgramsNoFurtherBlock) {
    VirtualBoardSettings settings;
    settings.faults.silentCall = 5 + 0x42;
    WindowRig rig(settings);
    ASSERT_NO_FATAL_FAILURE(rig.Start());
    const auto dir = FreshDirectory("block42");
    WriteHexFile(dir / "image.hex", ImageRecords());
    rig.SelectFile(dir, "image.hex");
    rig.Run(&MainWindow::Command_Program_Click);

    const auto flash = rig.board.Flash();
    const std::vector<std::uint8_t> image = Image();
    EXPECT_TRUE(std::equal(image.begin(), image.begin() + 64 * 0x42, flash.begin()));
    EXPECT_TRUE(std::all_of(flash.begin() + 64 * 0x42, flash.end(),
                            [](std::uint8_t b) { return b == 0x00; }));
    EXPECT_EQ(rig.board.Counts().writeBlockCalls, 0x43u);
    EXPECT_EQ(rig.panel.status, "DONE");

    // The next command clears the abort and works.
    rig.Run(&MainWindow::Command_GetID_Click);
    EXPECT_EQ(rig.window.AbortCode(), 0);
    EXPECT_EQ(rig.panel.status, "ID:0A");
}

TEST(ProgramTimeoutTest, IdReadDecodesWhatTheWordsHoldWhenTheSecondReplyIsLost) {
    // The reply at 0xF9 is lost: the ID read still decodes ReadWords, which hold the reply at
    // 0xF8 (the ID's high byte), and PROG. stops before anything overwrites LastResult.
    VirtualBoardSettings settings;
    settings.siliconId = 0x12FF;
    CommandRig run{settings};
    WindowRig& rig = run.rig;
    VirtualBoardFaults faults;
    faults.refuseBulkRead = rig.board.Counts().bulkReads + 2;
    rig.board.SetFaults(faults);

    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));

    EXPECT_THAT(rig.host.messages,
                ElementsAre(RecordingHost::Message{std::string(messages::kTransmitTimeout),
                                                   std::string(messages::kAppCaption)}));
    EXPECT_EQ(rig.window.AbortCode(), 1);
    EXPECT_EQ(rig.window.LastResult(), 0x12);
    EXPECT_EQ(rig.panel.status, "--");
    EXPECT_EQ(rig.panel.data, "");
}

// ---- refused requests ----------------------------------------------------------------------

struct Expected {
    std::string_view message;
    std::string_view caption;
};

// The message of the board command whose request is on the wire as `line`.
Expected MessageFor(const std::string& line) {
    unsigned request = 0;
    unsigned value = 0;
    unsigned index = 0;
    char direction[4] = {};
    EXPECT_EQ(
        std::sscanf(line.c_str(), "%3s %x val=%x idx=%x", direction, &request, &value, &index), 4)
        << line;
    switch (request) {
        case 0x00:
            return {messages::kSetOperatingModeFailed, messages::kBoardCaption};
        case 0x02:
            return {index == 5 ? messages::kSetGpifAdrCtlFailed : messages::kWritePioPortFailed,
                    messages::kBoardCaption};
        case 0x03:
            return {messages::kReadPioPortFailed, messages::kBoardCaption};
        case 0x05:
            return {messages::kLoadWaveformFailed, messages::kBoardCaption};
        case 0x07:
            return {messages::kStopGpifFailed, messages::kBoardCaption};
        case 0x08:
            return {messages::kSingleWriteFailed, messages::kSingleWriteCaption};
        case 0x10:
        case 0x12:
            return {messages::kTriggerGpifFailed, messages::kBoardCaption};
        default:
            ADD_FAILURE() << "unknown request " << line;
            return {};
    }
}

// Checks that the run refused its `position`-th vendor request and then only showed the
// message, closed the board once and ended; `clean` is the same run without the refusal.
void ExpectEndedAtRefusal(const WindowRig& rig, const EventLog& clean, std::size_t position) {
    const EventLog log = rig.log;
    std::size_t seen = 0;
    std::size_t at = log.size();
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log[i].starts_with("in ") || log[i].starts_with("out ")) {
            if (++seen == position) {
                at = i;
                break;
            }
        }
    }
    ASSERT_LT(at, log.size()) << "fewer than " << position << " requests";
    EXPECT_TRUE(log[at].ends_with(" -> fail")) << log[at];
    // Up to the refusal the run is the clean one.
    const EventLog hostSide = HostSide(log);
    const EventLog cleanSide = HostSide(clean);
    ASSERT_GT(cleanSide.size(), at);
    EXPECT_TRUE(std::equal(hostSide.begin(), hostSide.begin() + static_cast<long>(at) + 1,
                           cleanSide.begin()));
    const Expected expected = MessageFor(log[at]);
    EXPECT_THAT(EventLog(log.begin() + static_cast<long>(at) + 1, log.end()),
                ElementsAre(event::Message(expected.message, expected.caption), event::kClose,
                            event::End(kExitBoardFailure)));
    EXPECT_EQ(rig.sim.Closes(), 1u);
    EXPECT_EQ(rig.host.endCount, 1);
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::BoardFailure);
}

TEST(RefusalTest, EveryRequestOfStartUpEndsTheProgram) {
    WindowRig clean;
    ASSERT_NO_FATAL_FAILURE(clean.Start());
    for (std::uint32_t position = 1; position <= 8; ++position) {
        SCOPED_TRACE("request " + std::to_string(position));
        VirtualBoardSettings settings;
        settings.faults.refuseVendorRequest = position;
        WindowRig rig(settings);
        EXPECT_TRUE(rig.Run(&MainWindow::Load));
        ExpectEndedAtRefusal(rig, clean.log, position);
        // The tables were never built: the block buffer keeps its zeros.
        EXPECT_THAT(rig.window.Blocks(), testing::Each(0x00));
        // The block-number box was filled before the board was configured.
        EXPECT_EQ(rig.view.entries.size(), 256u);
        EXPECT_EQ(rig.view.blockText, "00");
        EXPECT_EQ(rig.board.Counts().vendorRequests, position);
    }
}

class CommandRefusalTest : public testing::TestWithParam<CommandId> {};

TEST_P(CommandRefusalTest, EveryRequestOfTheCommandEndsTheProgram) {
    WindowRig clean;
    ASSERT_NO_FATAL_FAILURE(clean.Start());
    const std::uint32_t startUpRequests = clean.board.Counts().vendorRequests;
    ASSERT_EQ(startUpRequests, 8u);
    ASSERT_FALSE(clean.Run(Command(GetParam()).handler));
    const std::uint32_t total = clean.board.Counts().vendorRequests;
    ASSERT_GT(total, 40u);
    for (std::uint32_t position = startUpRequests + 1; position <= total; ++position) {
        SCOPED_TRACE("request " + std::to_string(position));
        VirtualBoardSettings settings;
        settings.faults.refuseVendorRequest = position;
        WindowRig rig(settings);
        ASSERT_NO_FATAL_FAILURE(rig.Start());
        EXPECT_TRUE(rig.Run(Command(GetParam()).handler));
        ExpectEndedAtRefusal(rig, clean.log, position);
        EXPECT_EQ(rig.board.Counts().vendorRequests, position);
        if (testing::Test::HasFailure()) {
            break;  // one failing position says enough
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandRefusalTest,
                         testing::Values(CommandId::GetId, CommandId::Erase),
                         [](const auto& param) {
                             return std::string(param.param == CommandId::GetId ? "GetId"
                                                                                : "Erase");
                         });

// ---- where each command clears AbortCode ----------------------------------------------------

enum class FirstRequest { kNone, kBeginAccess, kEndAccess };

struct ClearCase {
    const char* name;
    CommandId command;
    bool fileSelected;
    FirstRequest firstRequest;  // the command's first request, which the board refuses
    std::int32_t abortCode;     // AbortCode when the program ends there
};

// After a time-out has left AbortCode at 1: ERASE, GET ID and READ clear it after opening target
// access, PROG. and VERIFY before loading the file, so that a file not accepted leaves 0 as well.
const ClearCase kClearCases[] = {
    {.name = "Erase",
     .command = CommandId::Erase,
     .fileSelected = true,
     .firstRequest = FirstRequest::kBeginAccess,
     .abortCode = 1},
    {.name = "GetId",
     .command = CommandId::GetId,
     .fileSelected = true,
     .firstRequest = FirstRequest::kBeginAccess,
     .abortCode = 1},
    {.name = "Read",
     .command = CommandId::Read,
     .fileSelected = true,
     .firstRequest = FirstRequest::kBeginAccess,
     .abortCode = 1},
    {.name = "Program",
     .command = CommandId::Program,
     .fileSelected = true,
     .firstRequest = FirstRequest::kBeginAccess,
     .abortCode = 0},
    {.name = "ProgramWithoutFile",
     .command = CommandId::Program,
     .fileSelected = false,
     .firstRequest = FirstRequest::kNone,
     .abortCode = 0},
    {.name = "Verify",
     .command = CommandId::Verify,
     .fileSelected = true,
     .firstRequest = FirstRequest::kBeginAccess,
     .abortCode = 0},
    {.name = "VerifyWithoutFile",
     .command = CommandId::Verify,
     .fileSelected = false,
     .firstRequest = FirstRequest::kEndAccess,
     .abortCode = 0},
};

class AbortClearTest : public testing::TestWithParam<ClearCase> {};

TEST_P(AbortClearTest, EachCommandClearsAbortCodeAtItsOwnStep) {
    const ClearCase& c = GetParam();
    VirtualBoardSettings settings;
    settings.faults.silentCall = 1;
    CommandRig run{settings};
    WindowRig& rig = run.rig;
    rig.Run(&MainWindow::Command_GetID_Click);
    ASSERT_EQ(rig.window.AbortCode(), 1);
    if (!c.fileSelected) {
        rig.view.selectedName.clear();
    }
    VirtualBoardFaults faults;
    faults.refuseVendorRequest = rig.board.Counts().vendorRequests + 1;
    rig.board.SetFaults(faults);
    const std::size_t from = rig.log.size();

    const bool ended = rig.Run(Command(c.command).handler);

    EXPECT_EQ(rig.window.AbortCode(), c.abortCode);
    EXPECT_EQ(ended, c.firstRequest != FirstRequest::kNone);
    const EventLog log = HostSide(rig.LogFrom(from));
    const auto request = std::find_if(log.begin(), log.end(), [](const std::string& line) {
        return line.starts_with("in ") || line.starts_with("out ");
    });
    switch (c.firstRequest) {
        case FirstRequest::kNone:
            EXPECT_EQ(request, log.end());
            break;
        case FirstRequest::kBeginAccess:
            ASSERT_NE(request, log.end());
            EXPECT_EQ(*request, event::kBeginAccessWrite);
            break;
        case FirstRequest::kEndAccess:
            ASSERT_NE(request, log.end());
            EXPECT_EQ(*request, event::kEndAccessWrite);
            break;
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, AbortClearTest, testing::ValuesIn(kClearCases),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

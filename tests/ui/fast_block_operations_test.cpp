// The window's block commands with the board's firmware running each block (the command line's
// --fast): the same bits reach the chip as without it, in a handful of transfers a block, and a
// block the firmware could not finish ends the command as a handshake that timed out does.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "support/case_name.h"
#include "support/chip_log_compare.h"
#include "ui/command_table.h"
#include "ui/window_rig.h"

namespace {

using testing::ElementsAre;

// A full image with a different byte at every address of a block.
std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(0x4000);
    for (std::size_t a = 0; a < image.size(); ++a) {
        image[a] = static_cast<std::uint8_t>((a * 29u + a / 64u + 7u) & 0xFFu);
    }
    return image;
}

std::vector<std::string> ImageRecords() {
    return HexRecordsOf(Image());
}

// A started window on a chip that holds Image(), a file of it selected, block 3A typed; with
// `fast` the firmware runs the blocks.
struct FastRig {
    FastRig(VirtualBoardSettings settings, bool fast) : rig(Settings(std::move(settings))) {
        rig.Start();
        if (fast) {
            version = rig.window.UseFastBlocks();
        }
        const auto dir = FreshDirectory(fast ? "fast" : "described");
        WriteHexFile(dir / "image.hex", ImageRecords());
        rig.SelectFile(dir, "image.hex");
        rig.view.blockText = "3A";
        start = rig.log.size();
    }
    static VirtualBoardSettings Settings(VirtualBoardSettings settings) {
        settings.flash = Image();
        settings.keepChipLog = true;
        settings.noiseSeed = 11;
        return settings;
    }
    // The host's side of the log since the window started, and how many lines begin so.
    EventLog Log() const { return HostSide(rig.LogFrom(start)); }
    std::size_t Count(const std::string& line) const {
        const EventLog log = Log();
        return static_cast<std::size_t>(std::count(log.begin(), log.end(), line));
    }

    WindowRig rig;
    std::int32_t version = 0;
    std::size_t start = 0;
};

const std::string kFastInfo = event::In(0x40, 0, 0);
const std::string kTables0 = event::Request(kDirectionHostToBoard, 0x41, 0, 0x00, 64);
const std::string kTables1 = event::Request(kDirectionHostToBoard, 0x41, 0, 0x40, 27);
std::string ProgramBlock(std::uint32_t block) {
    return event::In(0x42, block, 0);
}
std::string ReadBlock(std::uint32_t block) {
    return event::In(0x43, block, 0);
}

struct SameBitsCase {
    const char* name;
    CommandId command;
};

class FastSameBits : public testing::TestWithParam<SameBitsCase> {};

// Each block command leaves the chip's log exactly as without the fast mode.
TEST_P(FastSameBits, TheChipDecodesWhatItDecodesWithoutTheFastMode) {
    FastRig described(VirtualBoardSettings{}, false);
    FastRig fast(VirtualBoardSettings{}, true);
    ASSERT_EQ(fast.version, 1);
    for (FastRig* run : {&described, &fast}) {
        EXPECT_FALSE(run->rig.Run(Command(GetParam().command).handler));
        EXPECT_EQ(run->rig.window.LastOutcome(), CommandOutcome::Done);
    }
    EXPECT_TRUE(SameChipLog(described.rig.board.ChipEvents(), fast.rig.board.ChipEvents()));
    EXPECT_EQ(fast.rig.panel.status, described.rig.panel.status);
    EXPECT_EQ(fast.rig.panel.data, described.rig.panel.data);
    EXPECT_EQ(fast.rig.window.DumpedImage(), described.rig.window.DumpedImage());
}

INSTANTIATE_TEST_SUITE_P(Commands, FastSameBits,
                         testing::Values(SameBitsCase{"Program", CommandId::Program},
                                         SameBitsCase{"Verify", CommandId::Verify},
                                         SameBitsCase{"Read", CommandId::Read},
                                         SameBitsCase{"Dump", CommandId::Dump}),
                         RowName<SameBitsCase>);

// GET ID and ERASE send what they send without the fast mode, request for request.
TEST(FastBlocksTest, IdAndEraseStayAsTheyAre) {
    for (const CommandId id : {CommandId::GetId, CommandId::Erase}) {
        FastRig described(VirtualBoardSettings{}, false);
        FastRig fast(VirtualBoardSettings{}, true);
        ASSERT_EQ(fast.version, 1);
        described.rig.Run(Command(id).handler);
        fast.rig.Run(Command(id).handler);
        EXPECT_EQ(fast.Log(), described.Log());
    }
}

// One request and one bulk transfer a block, the table area once for the window's run.
TEST(FastBlocksTest, ABlockIsOneRequestAndOneBulkTransfer) {
    FastRig fast(VirtualBoardSettings{}, true);
    ASSERT_EQ(fast.version, 1);
    EXPECT_EQ(HostSide(fast.rig.log).back(), kFastInfo);
    ASSERT_FALSE(fast.rig.Run(&MainWindow::Command_Program_Click));
    const EventLog prog = fast.Log();
    EXPECT_EQ(fast.Count(kTables0), 1u);
    EXPECT_EQ(fast.Count(kTables1), 1u);
    for (std::uint32_t b = 0; b < 256; ++b) {
        EXPECT_EQ(fast.Count(ProgramBlock(b)), 1u) << b;
    }
    EXPECT_EQ(fast.Count(event::BulkOut(64)), 256u);
    EXPECT_LE(prog.size(), 2000u);
    // The tables come before the first block's data.
    const auto tables = std::find(prog.begin(), prog.end(), kTables1);
    const auto data = std::find(prog.begin(), prog.end(), event::BulkOut(64));
    EXPECT_LT(tables, data);

    fast.start = fast.rig.log.size();
    ASSERT_FALSE(fast.rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(fast.rig.panel.status, "V-OK");
    EXPECT_EQ(fast.Count(kTables0), 0u);
    for (std::uint32_t b = 0; b < 256; ++b) {
        EXPECT_EQ(fast.Count(ReadBlock(b)), 1u) << b;
    }
    EXPECT_EQ(fast.Count("bulk in 64"), 256u);
    EXPECT_LE(fast.Log().size(), 2000u);
}

// A chip byte that differs from the image is found as without the fast mode.
TEST(FastBlocksTest, VerifyFindsTheByteThatDiffers) {
    FastRig fast(VirtualBoardSettings{}, true);
    ASSERT_EQ(fast.version, 1);
    fast.rig.board.Flash()[0x1234] ^= 0x10;
    ASSERT_FALSE(fast.rig.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(fast.rig.window.LastOutcome(), CommandOutcome::VerifyMismatch);
    EXPECT_EQ(fast.rig.panel.status, "48?");
    EXPECT_EQ(fast.Count(ReadBlock(0x49)), 0u);
}

// What the firmware answers for a block it did not finish, and where the command stops.
struct FailureCase {
    const char* name;
    CommandId command;
    // The fault: a forced status (the instant board's), or one the chip or cable causes.
    std::uint8_t forcedStatus = 0;
    std::uint32_t endlessCall = 0;
    bool shortData = false;       // the data of block 05 arrives short
    std::uint32_t blockRequests;  // the block requests sent, the failing one included
    // The chip falls silent this many exchanges after the vector that makes call silentAtCall
    // (0: never), in a phase of that call's block.
    std::uint32_t silentAtCall = 0;
    int silentOffset = 0;
};

// The chip's exchange (vector or read header) that makes its call number `call` in a clean run
// of the command.
std::uint32_t ExchangeOfCall(CommandId command, std::uint32_t call) {
    FastRig clean(VirtualBoardSettings{}, true);
    clean.rig.Run(Command(command).handler);
    std::uint32_t exchanges = 0;
    std::uint32_t calls = 0;
    for (const ChipEvent& e : clean.rig.board.ChipEvents()) {
        exchanges += e.kind == ChipEventKind::kSramWrite ||
                             e.kind == ChipEventKind::kRegisterWrite ||
                             e.kind == ChipEventKind::kByteRead
                         ? 1u
                         : 0u;
        if (e.kind == ChipEventKind::kCall && ++calls == call) {
            return exchanges;
        }
    }
    ADD_FAILURE() << "no call " << call;
    return 0;
}

class FastFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(FastFailure, EndsTheCommandAsAHandshakeTimeOutDoes) {
    const FailureCase& c = GetParam();
    VirtualBoardSettings settings;
    settings.fastMode.forcedStatus = c.forcedStatus;
    settings.faults.endlessCall = c.endlessCall;
    if (c.shortData) {
        // Block 05's packet: the bulk writes of a clean PROG. up to it.
        FastRig clean(VirtualBoardSettings{}, true);
        ASSERT_EQ(clean.version, 1);
        clean.rig.Run(&MainWindow::Command_Program_Click);
        std::uint32_t bulkWrites = 0;
        std::uint32_t blocks = 0;
        for (const std::string& line : HostSide(clean.rig.log)) {
            bulkWrites += line.starts_with("bulk out") ? 1u : 0u;
            blocks += line == event::BulkOut(64) ? 1u : 0u;
            if (blocks == 6) {
                break;
            }
        }
        settings.faults.shortBulkWrite = bulkWrites;
    }
    if (c.silentAtCall != 0) {
        settings.faults.silentFromExchange = static_cast<std::uint32_t>(
            static_cast<int>(ExchangeOfCall(c.command, c.silentAtCall)) + c.silentOffset);
    }
    if (c.forcedStatus != 0 && Fx2BoardUnderTest()) {
        GTEST_SKIP() << "a forced status is the instant board's";
    }
    FastRig fast(settings, true);
    ASSERT_EQ(fast.version, 1);
    EXPECT_FALSE(fast.rig.Run(Command(c.command).handler));

    EXPECT_THAT(fast.rig.host.messages,
                ElementsAre(RecordingHost::Message{std::string(messages::kWaitAndPollTimeout),
                                                   std::string(messages::kAppCaption)}));
    EXPECT_EQ(fast.rig.window.AbortCode(), 1);
    EXPECT_EQ(fast.rig.window.LastOutcome(), CommandOutcome::TargetTimeout);
    const EventLog log = fast.Log();
    const auto message =
        std::find(log.begin(), log.end(),
                  event::Message(messages::kWaitAndPollTimeout, messages::kAppCaption));
    ASSERT_NE(message, log.end());
    ASSERT_GE(message - log.begin(), 3);
    EXPECT_TRUE((message - 3)->starts_with("in 4")) << *(message - 3);
    EXPECT_THAT(EventLog(message - 2, message),
                ElementsAre(event::kStopGpif, event::kEndAccessWrite));
    std::size_t blockRequests = 0;
    for (const std::string& line : log) {
        blockRequests += line.starts_with("in 42 ") || line.starts_with("in 43 ") ? 1u : 0u;
    }
    EXPECT_EQ(blockRequests, c.blockRequests);
    EXPECT_THAT(EventLog(log.end() - 2, log.end()),
                ElementsAre(event::kEndAccessWrite, event::kAccessPause));
    EXPECT_EQ(fast.rig.board.PioPort(0), 0x08);
}

// Calls as the chip counts them: PROG.'s block b is call 5 + b, VERIFY's call 3 + b.
INSTANTIATE_TEST_SUITE_P(
    Statuses, FastFailure,
    testing::Values(
        FailureCase{"ProgramTimeout", CommandId::Program, 1, 0, false, 1},
        FailureCase{"ProgramNoData", CommandId::Program, 2, 0, false, 1},
        FailureCase{"ProgramNoTables", CommandId::Program, 3, 0, false, 1},
        FailureCase{"ProgramBadBlock", CommandId::Program, 4, 0, false, 1},
        FailureCase{"VerifyTimeout", CommandId::Verify, 1, 0, false, 1},
        FailureCase{"ReadNoTables", CommandId::Read, 3, 0, false, 1},
        FailureCase{"DumpBadBlock", CommandId::Dump, 4, 0, false, 1},
        FailureCase{"ProgramChipNeverDone", CommandId::Program, 0, 10, false, 6},
        FailureCase{"VerifyChipNeverDone", CommandId::Verify, 0, 9, false, 7},
        FailureCase{"ProgramDataShort", CommandId::Program, 0, 0, true, 6},
        // Block 05 (64 bytes and FLASH_PREP, SET_BLOCK, 12 call vectors; reads: SET_BLOCK,
        // 12 call vectors, 64 headers): the chip silent from a phase on.
        FailureCase{"ProgramSilentInWriteBytes", CommandId::Program, 0, 0, false, 6, 10, -77},
        FailureCase{"ProgramSilentAtFlashPrep", CommandId::Program, 0, 0, false, 6, 10, -13},
        FailureCase{"ProgramSilentAtSetBlock", CommandId::Program, 0, 0, false, 6, 10, -12},
        FailureCase{"ProgramSilentInCall", CommandId::Program, 0, 0, false, 6, 10, -5},
        FailureCase{"VerifySilentAtSetBlock", CommandId::Verify, 0, 0, false, 6, 8, -12},
        FailureCase{"DumpSilentInReadBytes", CommandId::Dump, 0, 0, false, 7, 8, 1}),
    RowName<FailureCase>);

}  // namespace

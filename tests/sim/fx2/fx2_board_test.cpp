// What only the board with the firmware in the loop has: the FX2's endpoint buffers and packets,
// the bus enumeration, the register block the firmware leaves, and a model that refuses
// accesses an FX2 would not take.

#include <gtest/gtest.h>

#include <vector>

#include "firmware/ms_os_checker.h"
#include "sim/engine/gpif_engine.h"
#include "sim/engine/psoc1_target.h"
#include "sim/fx2/fx2_board.h"
#include "sim/fx2/fx2_model.h"
#include "support/wire_host.h"

namespace {

WireHost Fx2Host(const VirtualBoardSettings& settings = {}) {
    return WireHost(std::make_unique<Fx2Board>(settings));
}

const Fx2Board& Fx2(const WireHost& host) {
    return static_cast<const Fx2Board&>(host.board);
}

std::uint32_t Edges(const WireHost& host) {
    return host.board.Counts().clockEdges;
}

// Bulk OUT chunks after a trigger of `words` (0: none): EP2 takes a packet while one of its two
// 512-byte buffers is armed, and a buffer is armed again once the GPIF has taken its last word.
struct EndpointCase {
    const char* name;
    int words;
    std::vector<std::size_t> chunks;
    std::vector<bool> accepted;
    std::uint32_t edges;
    bool done;
};

class Fx2Endpoints : public testing::TestWithParam<EndpointCase> {};

TEST_P(Fx2Endpoints, TakePacketsWhileABufferIsArmed) {
    const EndpointCase& row = GetParam();
    WireHost host = Fx2Host();
    host.StartUp();
    if (row.words != 0) {
        ASSERT_TRUE(host.In(0x10, row.words, 0));
    }
    for (std::size_t i = 0; i < row.chunks.size(); ++i) {
        EXPECT_EQ(host.BulkOut(Bytes(row.chunks[i], 0)), row.accepted[i]) << "chunk " << i;
    }
    EXPECT_EQ(Edges(host), row.edges);
    EXPECT_EQ(host.DoneFlag(), row.done);
    EXPECT_EQ(Fx2(host).Complaints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fx2Board, Fx2Endpoints,
    testing::Values(
        EndpointCase{"zeros_chunks", 440, {44, 836}, {true, true}, 440, true},
        EndpointCase{"no_transfer_two_buffers", 0, {512, 512, 2}, {true, true, false}, 0, true},
        EndpointCase{
            "left_over_words_hold_their_buffer", 11, {44, 512, 2}, {true, true, false}, 11, true},
        EndpointCase{"more_than_needed", 11, {44}, {true}, 11, true},
        EndpointCase{"half_a_word", 10, {21}, {false}, 0, false}),
    RowName<EndpointCase>);

TEST(Fx2Board, WordsLeftInTheFifoAreClockedByTheNextWriteAndAStopDropsThem) {
    WireHost host = Fx2Host();
    host.StartUp();
    ASSERT_TRUE(host.In(0x10, 1, 0));
    ASSERT_TRUE(host.BulkOut(Bits("111")));
    EXPECT_EQ(Edges(host), 1u);
    ASSERT_TRUE(host.In(0x10, 1, 0));
    EXPECT_TRUE(host.DoneFlag()) << "the second word was waiting in EP2";
    EXPECT_EQ(Edges(host), 2u);
    ASSERT_TRUE(host.In(0x07, 0, 0));
    ASSERT_TRUE(host.In(0x10, 1, 0));
    EXPECT_FALSE(host.DoneFlag()) << "the third word went with the stop";
    EXPECT_EQ(Edges(host), 2u);
}

TEST(Fx2Board, AReadOfMoreThanAPacketEndsInAShortOneThatTheFirmwareCommits) {
    WireHost host = Fx2Host();
    host.StartUp();
    ASSERT_TRUE(host.In(0x12, 300, 0));
    EXPECT_TRUE(host.DoneFlag());
    std::vector<std::uint8_t> buffer(1024);
    std::uint32_t got = 0;
    ASSERT_TRUE(host.BulkIn(buffer, got));
    EXPECT_EQ(got, 512u);
    ASSERT_TRUE(host.BulkIn(buffer, got));
    EXPECT_EQ(got, 88u);
    EXPECT_FALSE(host.BulkIn(buffer, got));
    ASSERT_TRUE(host.In(0x12, 12, 0));
    ASSERT_TRUE(host.BulkIn(buffer, got));
    EXPECT_EQ(got, 24u) << "the host's read: one packet of 24 bytes";
    EXPECT_EQ(Fx2(host).Complaints(), 0u);
}

TEST(Fx2Board, IsEnumeratedAndAnswersTheStandardRequestsItself) {
    WireHost host = Fx2Host();
    std::array<std::uint8_t, 18> device{};
    std::uint32_t got = 0;
    const SetupPacket getDevice{0x80, 6, 0x0100, 0, 18};
    ASSERT_TRUE(host.board.ControlTransfer(getDevice, device, got));
    EXPECT_EQ(got, 18u);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(device[1], 1) << "a device descriptor";
    std::array<std::uint8_t, 1> configuration{};
    ASSERT_TRUE(host.board.ControlTransfer({0x80, 8, 0, 0, 1}, configuration, got));
    EXPECT_EQ(configuration[0], 1) << "configured while it was enumerated";
    EXPECT_EQ(host.board.Counts().vendorRequests, 2u) << "the enumeration is not the caller's";
    EXPECT_EQ(Fx2(host).Complaints(), 0u);
}

// Control transfers on the board as the checker of the Microsoft OS 2.0 descriptors makes them.
struct BoardControl {
    struct Result {
        bool acknowledged = false;
        std::vector<std::uint8_t> in;
    };
    VirtualBoard& board;
    Result Control(const SetupPacket& setup) {
        std::vector<std::uint8_t> data(setup.wLength);
        std::uint32_t got = 0;
        Result result;
        result.acknowledged = board.ControlTransfer(setup, data, got);
        if (result.acknowledged) {
            data.resize(got);
            result.in = data;
        }
        return result;
    }
};

TEST(Fx2Board, AnswersMicrosoftOs20DescriptorsThatBindWinusb) {
    WireHost host = Fx2Host();
    BoardControl control{host.board};
    const ms_os::SetInformation info = ms_os::ReadBos(control);
    const auto set = ms_os::GetSet(control, info, info.totalLength);
    ASSERT_TRUE(set.acknowledged);
    ASSERT_EQ(set.in.size(), info.totalLength) << "the set in several EP0 packets";
    const ms_os::SetContents contents = ms_os::ParseSet(set.in);
    EXPECT_EQ(contents.compatibleId, "WINUSB");
    EXPECT_EQ(contents.propertyName, "DeviceInterfaceGUIDs");
    EXPECT_EQ(contents.propertyStrings,
              std::vector<std::string>{"{F89F10E8-D79D-44EB-BC8C-559250AD7F5F}"});
    EXPECT_EQ(Fx2(host).Complaints(), 0u);
}

TEST(Fx2Board, TheStartUpLeavesTheWaveformsInWaveformMemory) {
    WireHost host = Fx2Host();
    host.StartUp();
    const std::pair<std::size_t, std::string_view> slots[] = {
        {0, kSlot0Rows}, {1, kSlot1Rows}, {3, kSlot3Rows}};
    for (const auto& [slot, rows] : slots) {
        const auto want = Descriptor(rows);
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(Fx2(host).Register(static_cast<std::uint16_t>(0xE400u + 32u * slot + i)),
                      want[i])
                << "slot " << slot << " byte " << i;
        }
    }
    EXPECT_EQ(host.board.GpifIfclkHz(), 48'000'000u);
    EXPECT_EQ(Fx2(host).Complaints(), 0u);
    EXPECT_GT(Fx2(host).FirmwarePolls(), 8u);
}

// A host that gives up on a request and sends another: the new SETUP clears EP0CS.BUSY too, so
// the firmware must look for it (SUTOK, SUDAV) before it takes BUSY for the host's doing.
struct SupersededCase {
    const char* name;
    SetupPacket first;
    int look;  // the read of EP0CS at which the new SETUP arrives
};

class Fx2BoardSuperseded : public testing::TestWithParam<SupersededCase> {};

TEST_P(Fx2BoardSuperseded, TheNewRequestIsAnsweredAloneAndWhole) {
    Fx2Board board;
    const SetupPacket device{0x80, 6, 0x0100, 0, 18};
    Bytes answer(18, 0);
    std::uint32_t got = 0;
    ASSERT_TRUE(board.ControlSuperseded(GetParam().first, GetParam().look, device, answer, got));
    const auto plugged = board.DeviceDescriptor();
    EXPECT_EQ(Bytes(answer.begin(), answer.begin() + got), Bytes(plugged.begin(), plugged.end()));
    EXPECT_EQ(board.Complaints(), 0u);
    Bytes port(2, 0xEE);
    EXPECT_TRUE(board.ControlTransfer({0xC0, 0x03, 0, 0, 2}, port, got)) << "and the next";
}

INSTANTIATE_TEST_SUITE_P(
    Fx2Board, Fx2BoardSuperseded,
    testing::Values(
        // The host has taken the set's first packet at the second look; the third finds BUSY
        // cleared by the new SETUP.
        SupersededCase{"in_the_descriptor_sets_data_stage", {0xC0, 0x20, 0, 7, 162}, 3},
        // The first poll after the waveform request was armed finds BUSY cleared.
        SupersededCase{"before_a_waveforms_data_stage", {0x40, 0x05, 0, 1, 32}, 1}),
    RowName<SupersededCase>);

// In suspend the board may draw 2.5 mA: the chip's supply goes off before the CPU idles with the
// resume interrupt enabled; after the resume the board answers again, the chip still off.
TEST(Fx2Board, ASuspendedBoardSwitchesTheChipOffAndIdlesUntilTheBusResumes) {
    Fx2Board board;
    Bytes answer(2, 0);
    std::uint32_t got = 0;
    ASSERT_TRUE(board.ControlTransfer({0xC0, 0x02, 0x00, 0, 2}, answer, got)) << "chip powered";
    ASSERT_TRUE(board.ChipPowered());
    const Fx2Board::Suspension suspension = board.SuspendAndResume();
    EXPECT_TRUE(suspension.idled);
    EXPECT_EQ(suspension.portAPins & 0x08, 0x08) << "PA3 high: the chip's supply off";
    EXPECT_FALSE(board.ChipPowered());
    EXPECT_EQ(board.Complaints(), 0u);
    ASSERT_TRUE(board.ControlTransfer({0xC0, 0x03, 0, 0, 2}, answer, got));
    EXPECT_EQ(answer, (Bytes{0x08, 0x00})) << "port 0 reads what the pins were left at";
}

// The model on its own, driven as a faulty firmware would drive it.
struct ModelRig {
    VirtualBoardSettings settings;
    VirtualBoardFaults faults;
    VirtualBoardCounts counts;
    BoardClock clock{settings.clock};
    Psoc1Target target{settings, faults, counts, clock};
    GpifEngine gpif{target, counts, std::nullopt, clock, GpifFifos::kEndpoints};
    Fx2Model model{gpif, target, true};

    // A write followed by the synchronisation delay, as the firmware makes its writes.
    void Write(std::uint16_t address, std::uint8_t value) {
        model.Write(address, value);
        model.SyncDelay();
    }
};

TEST(Fx2Model, ComplainsOfWhatAnFx2WouldNotDo) {
    ModelRig rig;
    rig.model.Read(0x4000);  // past the code RAM
    rig.Write(0x1234, 1);    // the code RAM: the firmware never writes its image
    EXPECT_EQ(rig.model.Complaints(), 2u) << "no register there";
    rig.Write(0xE6D1, 3);            // GPIFTCB0
    rig.model.WriteSfr(0xBB, 0x00);  // GPIFTRIG: IFCONFIG still at reset, not GPIF master
    EXPECT_EQ(rig.model.Complaints(), 3u);
    EXPECT_TRUE(rig.gpif.Done()) << "nothing started";
    rig.Write(0xE601, 0xCA);         // IFCONFIG: internal 48 MHz, GPIF master
    rig.model.WriteSfr(0xBB, 0x01);  // a FIFO write from EP4, which this board does not use
    EXPECT_EQ(rig.model.Complaints(), 4u);
    rig.model.WriteSfr(0xBB, 0x00);  // from EP2, but before the host's data is in it
    EXPECT_EQ(rig.model.Complaints(), 5u);
    EXPECT_FALSE(rig.gpif.Done()) << "a write from EP2 runs";
}

// Without AUTOOUT and AUTOIN the CPU holds EP2's packets and commits EP6's itself.
TEST(Fx2Model, ComplainsOfAPacketTheCpuDoesNotHold) {
    ModelRig rig;
    rig.Write(0xE618, 0x01);  // EP2FIFOCFG: word wide, no AUTOOUT
    rig.model.Read(0xF000);   // EP2FIFOBUF with no packet in it
    EXPECT_EQ(rig.model.Complaints(), 1u);
    ASSERT_TRUE(rig.model.BulkOut(Bytes{1, 2, 3}));
    EXPECT_EQ(rig.model.Read(0xE691), 3) << "EP2BCL";
    EXPECT_EQ(rig.model.Read(0xF002), 3);
    rig.model.Read(0xF003);  // past the packet's end
    EXPECT_EQ(rig.model.Complaints(), 2u);
    rig.Write(0xE618, 0x11);  // AUTOOUT on while the CPU holds the packet
    EXPECT_EQ(rig.model.Complaints(), 3u);
    rig.Write(0xE61A, 0x09);  // EP6FIFOCFG: AUTOIN
    rig.Write(0xE699, 4);     // EP6BCL: a commit that AUTOIN leaves to the GPIF
    EXPECT_EQ(rig.model.Complaints(), 4u);
    rig.Write(0xE61A, 0x01);
    rig.Write(0xF800, 0x5A);
    rig.Write(0xE699, 1);
    EXPECT_EQ(rig.model.Complaints(), 4u);
    std::array<std::uint8_t, 8> in{};
    std::uint32_t received = 0;
    ASSERT_TRUE(rig.model.BulkIn(in, received));
    EXPECT_EQ(received, 1u);
    EXPECT_EQ(in[0], 0x5A);
}

// The firmware's loopback drives EP2 and EP6 as an FX2 takes it, and the GPIF has them back.
TEST(Fx2Board, LoopbackLeavesNoComplaint) {
    WireHost host = Fx2Host();
    host.StartUp();
    ASSERT_TRUE(host.In(0x30, 0, 0));
    ASSERT_TRUE(host.BulkOut(Bytes(64, 0x3C)));
    ASSERT_TRUE(host.In(0x30, 0, 1));
    Bytes back(64, 0);
    std::uint32_t got = 0;
    ASSERT_TRUE(host.BulkIn(back, got));
    EXPECT_EQ(got, 64u);
    EXPECT_TRUE(host.ClockZeros());
    EXPECT_EQ(Fx2(host).Complaints(), 0u);
}

// FIFORESET writes: an FX2 resets a FIFO safely only while NAKALL, set by an earlier write, is
// kept in the write that names the endpoint.
TEST(Fx2Model, ResetsAFifoOnlyBehindNakAll) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> writes;
        std::uint32_t complaints;
    };
    const Case cases[] = {
        {"NAKALL first and kept while each FIFO resets", {0x80, 0x82, 0x86, 0x00}, 0},
        {"the first reset drops NAKALL", {0x80, 0x02, 0x06, 0x00}, 2},
        {"NAKALL raised by the reset itself", {0x82, 0x86, 0x00}, 1},
        {"no NAKALL at all", {0x02, 0x00}, 1},
        {"NAKALL alone resets nothing", {0x80, 0x00}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ModelRig rig;
        for (const std::uint8_t value : c.writes) {
            rig.Write(0xE604, value);
        }
        EXPECT_EQ(rig.model.Complaints(), c.complaints);
    }
}

TEST(Fx2Model, NaksTheHostsBulkTransfersWhileNakAllIsSet) {
    ModelRig rig;
    rig.Write(0xE618, 0x11);  // EP2FIFOCFG: AUTOOUT, word wide
    rig.Write(0xE604, 0x80);
    std::uint8_t in[2] = {};
    std::uint32_t received = 0;
    EXPECT_FALSE(rig.model.BulkOut(Bytes(2, 0)));
    EXPECT_FALSE(rig.model.BulkIn(in, received));
    rig.Write(0xE604, 0x00);
    EXPECT_TRUE(rig.model.BulkOut(Bytes(2, 0)));
    EXPECT_EQ(rig.model.Complaints(), 0u);
}

// The manual's synchronisation delay: between a write in 0xE600-0xE6FF and a write of a listed
// register, and between a write of a listed register and a read in 0xE600-0xE6FF.
struct Access {
    enum Kind { kWrite, kRead, kDelay } kind;
    std::uint16_t address = 0;
};
constexpr Access kSyncDelay{Access::kDelay};
constexpr Access kWriteGpifAdrH{Access::kWrite, 0xE6C4};      // listed
constexpr Access kWriteGpifReadyCfg{Access::kWrite, 0xE6F3};  // not listed
constexpr Access kWriteEp0Buf{Access::kWrite, 0xE740};        // outside 0xE600-0xE6FF
constexpr Access kReadUsbIrq{Access::kRead, 0xE65D};

struct SyncCase {
    const char* name;
    std::vector<Access> accesses;
    std::uint32_t complaints;
};

class Fx2ModelSyncDelay : public testing::TestWithParam<SyncCase> {};

TEST_P(Fx2ModelSyncDelay, IsAComplaintWhereTheManualAsksForOne) {
    ModelRig rig;
    for (const Access& access : GetParam().accesses) {
        if (access.kind == Access::kDelay) {
            rig.model.SyncDelay();
        } else if (access.kind == Access::kRead) {
            rig.model.Read(access.address);
        } else {
            rig.model.Write(access.address, 0);
        }
    }
    EXPECT_EQ(rig.model.Complaints(), GetParam().complaints);
}

INSTANTIATE_TEST_SUITE_P(
    Fx2Model, Fx2ModelSyncDelay,
    testing::Values(
        SyncCase{"listed_write_then_read", {kWriteGpifAdrH, kReadUsbIrq}, 1},
        SyncCase{"listed_write_delay_read", {kWriteGpifAdrH, kSyncDelay, kReadUsbIrq}, 0},
        SyncCase{"write_then_listed_write", {kWriteGpifReadyCfg, kWriteGpifAdrH}, 1},
        SyncCase{"write_delay_listed_write", {kWriteGpifReadyCfg, kSyncDelay, kWriteGpifAdrH}, 0},
        SyncCase{"two_listed_writes", {kWriteGpifAdrH, kWriteGpifAdrH}, 1},
        SyncCase{"listed_write_then_other_write", {kWriteGpifAdrH, kWriteGpifReadyCfg}, 0},
        SyncCase{"read_then_listed_write", {kReadUsbIrq, kWriteGpifAdrH}, 0},
        SyncCase{"an_access_between", {kWriteGpifAdrH, kWriteEp0Buf, kReadUsbIrq}, 0},
        SyncCase{"a_buffer_write_then_listed_write", {kWriteEp0Buf, kWriteGpifAdrH}, 0}),
    RowName<SyncCase>);

TEST(Fx2Model, PortAPinsThatDoNotDriveLeaveTheSupplyOff) {
    ModelRig rig;
    EXPECT_EQ(rig.model.PortAPins(), 0x08);
    rig.model.WriteSfr(0x80, 0x00);  // IOA
    EXPECT_FALSE(rig.target.Powered()) << "port A is still all inputs";
    rig.model.WriteSfr(0xB2, 0x0E);  // OEA
    EXPECT_TRUE(rig.target.Powered());
    EXPECT_EQ(rig.model.ReadSfr(0x80), 0x00);
}

}  // namespace

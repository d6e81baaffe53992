// The clocked virtual board: transfers, GPIF states and the chip's busy times take virtual time,
// and the done flag, the words of a read and the end of a handshake show only once the clock has
// reached them. The cycle counts are the descriptors' own: a send's word runs slot 1 (S0 and S4
// decisions of one cycle, 15 + 192 + 174 timed cycles), a read's word slot 0 (192 + 190 + 1).

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

#include "support/wire_host.h"

namespace {

constexpr std::uint64_t kSendCyclesPerBit = 1 + 15 + 192 + 174 + 1;
constexpr std::uint64_t kReadCyclesPerWord = 192 + 190 + 1;
constexpr std::uint64_t kControlNs = 190'000;
constexpr std::uint64_t kBulkNs = 125'000;
constexpr std::uint64_t kBulkPacketNs = 9'000;

VirtualBoardSettings Clocked(std::optional<std::uint32_t> ifclkHz = 48'000'000) {
    VirtualBoardSettings settings;
    settings.clock.on = true;
    settings.clock.ifclkHz = ifclkHz;
    settings.clock.costs = {kControlNs, kBulkNs, kBulkPacketNs};
    return settings;
}

// `cycles` at `hz`, rounded up to the nanosecond as the board rounds.
std::uint64_t Ns(std::uint64_t cycles, std::uint64_t hz) {
    return (cycles * 1'000'000'000 + hz - 1) / hz;
}

void WaitUntil(WireHost& host, std::uint64_t ns) {
    BoardClock& clock = host.board.Clock();
    ASSERT_LE(clock.Now(), ns) << "the test's own steps took longer than planned";
    clock.HostWait(ns - clock.Now());
}

struct RateCase {
    std::string name;
    std::uint32_t ifclkHz;
};

class SendTime : public testing::TestWithParam<RateCase> {};

// 440 zero bits: 44 bytes alone, then 836 bytes in two packets. The GPIF starts when the first
// packet is in and the rest arrives before it is needed, so the send ends 440 bits of slot 1 after
// the first packet.
TEST_P(SendTime, DoneFlagOnlyOnceTheLastBitIsOut) {
    const std::uint32_t hz = GetParam().ifclkHz;
    WireHost host(Clocked(hz));
    host.StartUp();
    BoardClock& clock = host.board.Clock();
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, 440, 0));
    const Bytes zeros = Zeros(440);
    const std::uint64_t firstBulk = clock.Now();
    ASSERT_TRUE(host.BulkOut(std::span(zeros).first(44)));
    EXPECT_EQ(clock.Now(), firstBulk + kBulkNs);
    ASSERT_TRUE(host.BulkOut(std::span(zeros).subspan(44)));
    EXPECT_EQ(clock.Now(), firstBulk + 2 * kBulkNs + kBulkPacketNs);

    const std::uint64_t end = firstBulk + kBulkNs + Ns(440 * kSendCyclesPerBit, hz);
    EXPECT_FALSE(host.DoneFlag()) << "read while the bits still clock out";
    WaitUntil(host, end - 1);
    EXPECT_FALSE(host.DoneFlag()) << "read one nanosecond before the end";
    EXPECT_TRUE(host.DoneFlag()) << "read a control transfer later";
    EXPECT_FALSE(host.board.ChipPowered()) << "nothing else about the board changed";

    const BoardTime time = clock.Time();
    EXPECT_EQ(time.sendMisses, 2u);
    EXPECT_EQ(time.handshakeMisses, 0u);
}

INSTANTIATE_TEST_SUITE_P(Clock, SendTime,
                         testing::Values(RateCase{"Ifclk48MHz", 48'000'000},
                                         RateCase{"Ifclk30MHz", 30'000'000}),
                         RowName<RateCase>);

// The states' lengths are the loaded waveform's: slot 1 with 4 + 47 + 43 timed cycles takes 96
// cycles a bit (500 kHz at 48 MHz). One bulk transfer, whose second packet is in long before the
// GPIF needs it.
TEST(SendTime, FollowsTheLoadedSendWaveform) {
    WireHost host(Clocked());
    host.StartUp();
    std::array<std::uint8_t, 32> slot1 = Descriptor(kSlot1Rows);
    slot1[1] = 4;
    slot1[2] = 47;
    slot1[3] = 43;
    ASSERT_TRUE(host.Out(0x05, 0, 1, slot1));
    BoardClock& clock = host.board.Clock();
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, 440, 0));
    const std::uint64_t firstBulk = clock.Now();
    ASSERT_TRUE(host.BulkOut(Zeros(440)));
    const std::uint64_t end = firstBulk + kBulkNs + Ns(440 * (1 + 4 + 47 + 43 + 1), 48'000'000);
    WaitUntil(host, end - 1);
    EXPECT_FALSE(host.DoneFlag()) << "read one nanosecond before the end";
    EXPECT_TRUE(host.DoneFlag()) << "read a control transfer later";
}

// The rate the GPIF's states are timed by is the one the engine runs at: the mode word's (bit 15:
// 48 MHz, clear: 30 MHz) unless the clock's settings fix it, which then stands whatever the mode
// word asks. The board reports that same rate.
struct IfclkCase {
    std::string name;
    std::optional<std::uint32_t> fixedHz;
    int modeWord;
    std::uint32_t expectedHz;
};

class GpifRate : public testing::TestWithParam<IfclkCase> {};

TEST_P(GpifRate, OneRateForTheBoardAndItsClock) {
    const IfclkCase& c = GetParam();
    WireHost host(Clocked(c.fixedHz));
    host.StartUp();
    ASSERT_TRUE(host.In(0x00, c.modeWord, 0));  // after the start-up's own
    EXPECT_EQ(host.board.GpifIfclkHz(), c.expectedHz);
    BoardClock& clock = host.board.Clock();
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, 22, 0));
    const std::uint64_t firstBulk = clock.Now();
    ASSERT_TRUE(host.BulkOut(Zeros(22)));
    const std::uint64_t end = firstBulk + kBulkNs + Ns(22 * kSendCyclesPerBit, c.expectedHz);
    WaitUntil(host, end - 1);
    EXPECT_FALSE(host.DoneFlag()) << "read one nanosecond before the end";
    EXPECT_TRUE(host.DoneFlag());
}

INSTANTIATE_TEST_SUITE_P(
    Clock, GpifRate,
    testing::Values(IfclkCase{"ModeWordAsks48MHz", std::nullopt, 0x8955, 48'000'000},
                    IfclkCase{"ModeWordAsks30MHz", std::nullopt, 0x0955, 30'000'000},
                    IfclkCase{"FixedSlowerThanAsked", 30'000'000, 0x8955, 30'000'000},
                    IfclkCase{"FixedFasterThanAsked", 48'000'000, 0x0955, 48'000'000}),
    RowName<IfclkCase>);

// A launch holds back the second part of VecInit1 by the port-0 write between the bulk writes:
// the GPIF waits for the words of the second bulk write, which come a control transfer later.
TEST(Clock, GpifWaitsForWordsThatHaveNotArrived) {
    WireHost host(Clocked());
    host.StartUp();
    BoardClock& clock = host.board.Clock();
    ASSERT_TRUE(host.Port(0, 0x00));
    ASSERT_TRUE(host.Port(0, 0x04));
    ASSERT_TRUE(host.Port(0, 0x06));
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    const Bytes init1 = BitsOf(kInit1Rows);
    ASSERT_TRUE(host.In(0x10, static_cast<int>(init1.size() / 2), 0));
    const std::uint64_t firstBulk = clock.Now();
    ASSERT_TRUE(host.BulkOut(std::span(init1).first(44)));
    ASSERT_TRUE(host.Port(0, 0x00));
    ASSERT_TRUE(host.BulkOut(std::span(init1).subspan(44)));
    // 330 words arrive in one packet at firstBulk + bulk + control + bulk, when the first 22 are
    // long out.
    const std::uint64_t restArrives = firstBulk + kBulkNs + kControlNs + kBulkNs;
    const std::uint64_t end = restArrives + Ns(330 * kSendCyclesPerBit, 48'000'000);
    WaitUntil(host, end - 1);
    EXPECT_FALSE(host.DoneFlag());
    EXPECT_TRUE(host.DoneFlag());
    EXPECT_TRUE(host.board.ChipInProgrammingMode()) << "the chip saw the bits in their order";
}

// A read's words are sampled at the end of each slot-0 DATA state; the board holds a bulk IN
// back until the last of them is in the FIFO. At 4 MHz the 12 words take longer than the
// trigger's own transfer.
TEST(Clock, ReadWordsComeOnlyOnceSampled) {
    constexpr std::uint32_t kSlowHz = 4'000'000;
    WireHost host(Clocked(kSlowHz));
    host.StartUp();
    BoardClock& clock = host.board.Clock();
    const BoardTime start = clock.Time();
    const std::uint64_t trigger = clock.Now();
    ASSERT_TRUE(host.In(0x12, 12, 0));
    EXPECT_FALSE(host.DoneFlag());
    std::uint32_t got = 0;
    ASSERT_TRUE(host.BulkIn(host.words, got));
    EXPECT_EQ(got, 24u);
    const std::uint64_t lastSample = trigger + Ns(11 * kReadCyclesPerWord + 192 + 190, kSlowHz);
    EXPECT_EQ(clock.Now(), lastSample + kBulkNs);
    EXPECT_TRUE(host.DoneFlag());
    // No host could have had the words sooner: the wait is part of the floor.
    const BoardTime spent = clock.Time().Since(start);
    EXPECT_EQ(spent.floorNs, spent.nowNs);
}

// The write-block call holds the chip's line for its busy time from the last bit of the
// executing vector; the single write's waveform loops on RDY1 until the line drops.
TEST(Clock, BlockWriteHandshakeEndsOnlyAfterTheBusyTime) {
    VirtualBoardSettings settings = Clocked();
    settings.clock.busyTimes.writeBlockUs = 50'000;
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    BoardClock& clock = host.board.Clock();
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_TRUE(host.SendRow(VectorRow("100", static_cast<std::uint8_t>(0x20 + i), 0xA5)));
    }
    ASSERT_TRUE(host.SendRow(kFlashPrepRow));
    ASSERT_TRUE(host.ClockZeros());
    ASSERT_TRUE(host.SendRow(VectorRow("100", 0xFA, 0x03)));
    ASSERT_TRUE(host.ClockZeros());
    // Polled at the send's end, so the call came 367 cycles (the last bit's edge to the bit's
    // end) before the read that saw the flag.
    const Bytes program = BitsOf(kProgramBlockRows);
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, static_cast<int>(program.size() / 2), 0));
    const std::uint64_t firstBulk = clock.Now();
    ASSERT_TRUE(host.BulkOut(std::span(program).first(44)));
    ASSERT_TRUE(host.BulkOut(std::span(program).subspan(44)));
    const std::uint64_t sendEnd = firstBulk + kBulkNs + Ns(264 * kSendCyclesPerBit, 48'000'000);
    WaitUntil(host, sendEnd);
    ASSERT_TRUE(host.DoneFlag());
    EXPECT_TRUE(host.board.ChipBusy());
    ASSERT_TRUE(host.In(0x08, 0, 0, 0));
    const std::uint64_t busyEnds = sendEnd - Ns(367, 48'000'000) + 50'000'000;
    WaitUntil(host, busyEnds - 1'000);
    EXPECT_TRUE(host.board.ChipBusy());
    EXPECT_FALSE(host.DoneFlag()) << "read while the chip is still busy";
    EXPECT_FALSE(host.board.ChipBusy()) << "dropped at the single write's next edge";
    EXPECT_TRUE(host.DoneFlag()) << "read a control transfer later";
    EXPECT_EQ(host.board.Flash()[3 * 64], 0xA5);
    EXPECT_EQ(clock.Time().handshakeMisses, 1u);
}

// The instant board and the clocked one answer the same transfers the same way, and a full
// program-and-verify of a block works on both, on the clocked board also at 30 MHz; only the
// number of port-5 reads differs.
TEST(Clock, SameAnswersAsTheInstantBoard) {
    for (const std::uint32_t hz : {48'000'000u, 30'000'000u}) {
        WireHost host(Clocked(hz));
        host.StartUp();
        ASSERT_TRUE(host.Initialize());
        const WireHost::IdRead id = host.ReadId();
        EXPECT_TRUE(id.ok);
        EXPECT_EQ(id.id[1], 0x0A);
        std::array<std::uint8_t, 64> data{};
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(i * 3 + 1);
        }
        ASSERT_TRUE(host.ProgramBlock(0x10, data));
        bool answered = false;
        EXPECT_EQ(host.ReadBlock(0x10, &answered), data);
        EXPECT_TRUE(answered);
    }
}

// The floor: the clock's time less what a poll cost beyond the moment its flag was up: here a
// first read too early, its pause and the second read after the flag came up.
TEST(Clock, FloorLeavesOutWhatAQuickerHostWouldNotSpend) {
    WireHost host(Clocked());
    host.StartUp();
    BoardClock& clock = host.board.Clock();
    const BoardTime start = clock.Time();
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, 22, 0));
    ASSERT_TRUE(host.BulkOut(Zeros(22)));
    EXPECT_FALSE(host.DoneFlag());
    clock.HostPause(20'000'000);  // the poll's pause
    EXPECT_TRUE(host.DoneFlag());
    clock.HostPause(100'000'000);  // a pause of the command's own
    const BoardTime spent = clock.Time().Since(start);
    EXPECT_EQ(spent.transfers, 5u);
    EXPECT_EQ(spent.sendMisses, 1u);
    EXPECT_EQ(spent.nowNs, 4 * kControlNs + kBulkNs + 120'000'000);
    EXPECT_EQ(spent.floorNs,
              3 * kControlNs + kBulkNs + Ns(22 * kSendCyclesPerBit, 48'000'000) + 100'000'000);
}

// A wait that ends after the flag came up is left out of the floor as far as it was too long; a
// poll that never sees its flag, only as far as its first read came late.
TEST(Clock, FloorLeavesOutAWaitTooLongAndTheLatenessOfAPollThatNeverEnds) {
    WireHost host(Clocked());
    host.StartUp();
    BoardClock& clock = host.board.Clock();
    BoardTime start = clock.Time();
    ASSERT_TRUE(host.In(0x02, 0x3E, 5));
    ASSERT_TRUE(host.In(0x10, 22, 0));
    ASSERT_TRUE(host.BulkOut(Zeros(22)));
    const std::uint64_t clocking = Ns(22 * kSendCyclesPerBit, 48'000'000);
    clock.HostWait(clocking + 50'000);  // 50 us longer than the bits take
    EXPECT_TRUE(host.DoneFlag());
    BoardTime spent = clock.Time().Since(start);
    EXPECT_EQ(spent.nowNs, 3 * kControlNs + kBulkNs + clocking + 50'000);
    EXPECT_EQ(spent.floorNs, 3 * kControlNs + kBulkNs + clocking);

    // A send that lacks most of its words never ends; the host polls port 5 after 30 us and again
    // after a pause, then gives up: only the 30 us before its first read were avoidable.
    start = clock.Time();
    ASSERT_TRUE(host.In(0x10, 440, 0));
    ASSERT_TRUE(host.BulkOut(Zeros(22)));
    clock.HostWait(30'000);
    EXPECT_FALSE(host.DoneFlag());
    clock.HostPause(5'000);
    EXPECT_FALSE(host.DoneFlag());
    ASSERT_TRUE(host.In(0x08, 0, 0, 0));  // not a port-5 read: the poll is over
    spent = clock.Time().Since(start);
    EXPECT_EQ(spent.nowNs, 4 * kControlNs + kBulkNs + 35'000);
    EXPECT_EQ(spent.floorNs, 4 * kControlNs + kBulkNs + 5'000);
}

}  // namespace

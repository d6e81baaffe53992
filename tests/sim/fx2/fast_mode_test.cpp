// The firmware's fast mode on the board with the firmware in the loop, on both code RAM sizes: a
// small host packs the table area from the host's own vector tables as the protocol lays it out,
// and the chip must decode the same events as from the described mode's requests.

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <vector>

#include "firmware/protocol.h"
#include "issp/vector_tables.h"
#include "sim/fx2/fx2_board.h"
#include "support/chip_log_compare.h"
#include "support/wire_host.h"

namespace {

constexpr int kFastTables = AVERLIN_REQUEST_FAST_TABLES;
constexpr int kFastProgram = AVERLIN_REQUEST_FAST_PROGRAM_BLOCK;
constexpr int kFastRead = AVERLIN_REQUEST_FAST_READ_BLOCK;
constexpr std::uint16_t kWriteBoundUnits = 300;  // 30 ms: the chip's 10 ms write, with margin
constexpr std::uint16_t kReadBoundUnits = 20;    // 2 ms for its 0.1 ms read

// `bits` bits of a wire stream (one word per bit) packed MSB first from area[at] on.
void Pack(std::vector<std::uint8_t>& area, std::size_t at, std::span<const std::uint8_t> wire,
          std::size_t bits) {
    for (std::size_t k = 0; k < bits; ++k) {
        if ((wire[2 * k] & 1) != 0) {
            area[at + k / 8] = static_cast<std::uint8_t>(area[at + k / 8] | (0x80 >> (k % 8)));
        }
    }
}

void PackVectors(std::vector<std::uint8_t>& area, std::size_t at,
                 std::span<const std::uint8_t> wire) {
    const std::size_t vectors = wire.size() / (2 * kVectorBits);
    for (std::size_t v = 0; v < vectors; ++v) {
        Pack(area, at + v * AVERLIN_FAST_VECTOR_BYTES, wire.subspan(2 * kVectorBits * v),
             kVectorBits);
    }
}

void PutWord(std::vector<std::uint8_t>& area, std::size_t at, std::size_t value) {
    area[at] = static_cast<std::uint8_t>(value & 0xFF);
    area[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

// The table area as the protocol lays it out, from BuildVectorTables.
std::vector<std::uint8_t> TableArea(std::uint16_t writeBound = kWriteBoundUnits) {
    VectorTables t;
    BlockBuffer unused{};
    BuildVectorTables(t, unused);
    std::vector<std::uint8_t> area(AVERLIN_FAST_TABLE_BYTES, 0);
    PackVectors(area, AVERLIN_FAST_TABLE_WRITE_BYTE, t.VecWriteByte);
    PackVectors(area, AVERLIN_FAST_TABLE_FLASH_PREP, t.VecFlashPrep);
    PackVectors(area, AVERLIN_FAST_TABLE_SET_BLOCK, t.VecSetBlock);
    PackVectors(area, AVERLIN_FAST_TABLE_PROGRAM_BLOCK, t.VecProgramBlock);
    PackVectors(area, AVERLIN_FAST_TABLE_READ_BLOCK, t.VecReadBlock);
    Pack(area, AVERLIN_FAST_TABLE_READ_BYTE, t.VecReadByte, kReadHeaderBits);
    PutWord(area, AVERLIN_FAST_TABLE_ZERO_BITS, t.VecZeros.size() / 2);
    PutWord(area, AVERLIN_FAST_TABLE_HANDSHAKE_WORD, 0);
    PutWord(area, AVERLIN_FAST_TABLE_WRITE_BOUND, writeBound);
    PutWord(area, AVERLIN_FAST_TABLE_READ_BOUND, kReadBoundUnits);
    return area;
}

std::array<std::uint8_t, 64> BlockData(std::uint8_t block) {
    std::array<std::uint8_t, 64> data{};
    for (std::size_t i = 0; i < data.size(); ++i) {
        data[i] = static_cast<std::uint8_t>(block * 7 + i * 13 + 1);
    }
    return data;
}

struct Answer {
    std::uint8_t status;
    std::uint8_t phase;
    bool operator==(const Answer&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Answer& a) {
    return out << "status " << int{a.status} << " phase " << int{a.phase};
}

constexpr Answer kOk{AVERLIN_FAST_STATUS_OK, AVERLIN_FAST_PHASE_NONE};

// A host of the fast mode on an Fx2Board, the chip initialised and erased the described way.
class FastHost {
public:
    FastHost(Fx2CodeRam ram, VirtualBoardSettings settings = {})
        : host(std::make_unique<Fx2Board>(Keep(settings), Fx2EepromSettings{}, ram)) {
        host.StartUp();
        EXPECT_TRUE(host.Initialize());
        EXPECT_TRUE(host.Erase());
    }

    static VirtualBoardSettings Keep(VirtualBoardSettings settings) {
        settings.keepChipLog = true;
        return settings;
    }

    bool LoadTables(const std::vector<std::uint8_t>& area = TableArea()) {
        const auto all = std::span(area);
        return host.Out(kFastTables, 0, 0, all.first(64)) &&
               host.Out(kFastTables, 0, 64, all.subspan(64));
    }
    Answer Request(int request, int block) {
        EXPECT_TRUE(host.In(request, block, 0));
        return {host.answer[0], host.answer[1]};
    }
    Answer Program(int block, std::span<const std::uint8_t> data) {
        EXPECT_TRUE(host.BulkOut(data));
        return Request(kFastProgram, block);
    }
    Answer Read(int block, std::array<std::uint8_t, 64>& out) {
        const Answer a = Request(kFastRead, block);
        std::uint32_t got = 0;
        if (a == kOk) {
            EXPECT_TRUE(host.BulkIn(out, got));
            EXPECT_EQ(got, 64u);
        }
        return a;
    }
    const Fx2Board& Board() const { return static_cast<const Fx2Board&>(host.board); }

    WireHost host;
};

class FastMode : public testing::TestWithParam<Fx2CodeRam> {};

const std::array<std::uint8_t, 3> kBlocks = {0, 1, 255};

TEST_P(FastMode, ProgramsAndReadsBackAsTheDescribedModeDoes) {
    FastHost fast(GetParam());
    WireHost described(
        std::make_unique<Fx2Board>(FastHost::Keep({}), Fx2EepromSettings{}, GetParam()));
    described.StartUp();
    ASSERT_TRUE(described.Initialize());
    ASSERT_TRUE(described.Erase());

    std::uint8_t info[2] = {};
    ASSERT_TRUE(fast.host.In(AVERLIN_REQUEST_FAST_INFO, 0, 0));
    info[0] = fast.host.answer[0];
    info[1] = fast.host.answer[1];
    EXPECT_EQ(info[0], AVERLIN_FAST_VERSION);
    EXPECT_EQ(info[1], 0);
    ASSERT_TRUE(fast.LoadTables());
    for (const std::uint8_t block : kBlocks) {
        const auto data = BlockData(block);
        EXPECT_EQ(fast.Program(block, data), kOk) << "block " << int{block};
        EXPECT_TRUE(described.ProgramBlock(block, data));
    }
    for (const std::uint8_t block : kBlocks) {
        std::array<std::uint8_t, 64> back{};
        EXPECT_EQ(fast.Read(block, back), kOk) << "block " << int{block};
        EXPECT_EQ(back, BlockData(block)) << "block " << int{block};
        EXPECT_EQ(described.ReadBlock(block), BlockData(block));
    }
    EXPECT_TRUE(std::equal(fast.host.board.Flash().begin(), fast.host.board.Flash().end(),
                           described.board.Flash().begin()));
    EXPECT_TRUE(SameChipLog(described.board.ChipEvents(), fast.host.board.ChipEvents()));
    EXPECT_EQ(fast.Board().Complaints(), 0u);
}

TEST_P(FastMode, TheDescribedModeWorksAfterFastBlocks) {
    FastHost fast(GetParam());
    ASSERT_TRUE(fast.LoadTables());
    ASSERT_EQ(fast.Program(3, BlockData(3)), kOk);
    std::array<std::uint8_t, 64> back{};
    ASSERT_EQ(fast.Read(3, back), kOk);
    EXPECT_TRUE(fast.host.ProgramBlock(4, BlockData(4)));
    EXPECT_EQ(fast.host.ReadBlock(4), BlockData(4));
    EXPECT_EQ(fast.host.ReadBlock(3), BlockData(3));
    // And fast again: the tables are kept, the endpoints come back with a reload.
    ASSERT_TRUE(fast.LoadTables());
    EXPECT_EQ(fast.Program(5, BlockData(5)), kOk);
    EXPECT_EQ(fast.Read(5, back), kOk);
    EXPECT_EQ(back, BlockData(5));
    EXPECT_EQ(fast.Board().Complaints(), 0u);
}

// A request the firmware refuses, or a chip that never answers: the status and the phase.
struct RefusalCase {
    const char* name;
    bool tables;
    int request;
    int block;
    std::size_t dataBytes;  // sent before the request; 0 none
    bool silentCall;        // the request's supervisory call never raises the line
    bool endlessCall;       // ... or never lets it drop
    bool holdSend;          // port A holds the send waveform (RDY0 high) from the start
    Answer answer;
};

class FastRefusals : public testing::TestWithParam<std::tuple<Fx2CodeRam, RefusalCase>> {};

TEST_P(FastRefusals, AnswerTheirStatusAndPhase) {
    const auto& [ram, row] = GetParam();
    FastHost fast(ram);
    if (row.tables) {
        ASSERT_TRUE(fast.LoadTables());
    }
    if (row.silentCall || row.endlessCall) {
        VirtualBoardFaults faults;
        const std::uint32_t next = fast.host.board.Counts().supervisoryCalls + 1;
        (row.silentCall ? faults.silentCall : faults.endlessCall) = next;
        fast.host.board.SetFaults(faults);
    }
    if (row.holdSend) {
        ASSERT_TRUE(fast.host.Port(0, AVERLIN_PORT0_HOLD_SEND));
    }
    if (row.dataBytes != 0) {
        const Bytes data(row.dataBytes, 0x5A);
        ASSERT_TRUE(fast.host.BulkOut(data));
    }
    EXPECT_EQ(fast.Request(row.request, row.block), row.answer);
    if (row.answer.status == AVERLIN_FAST_STATUS_TIMEOUT) {
        EXPECT_FALSE(fast.host.board.ChipPowered()) << "a time-out switches the chip off";
        EXPECT_EQ(fast.host.board.PioPort(0), AVERLIN_PORT0_POWER_OFF);
    }
    EXPECT_EQ(fast.Board().Complaints(), 0u);
    // The board still takes the next block as it should.
    if (row.tables) {
        ASSERT_TRUE(fast.host.Initialize());
        ASSERT_TRUE(fast.LoadTables());
        EXPECT_EQ(fast.Program(9, BlockData(9)), kOk);
        std::array<std::uint8_t, 64> back{};
        EXPECT_EQ(fast.Read(9, back), kOk);
        EXPECT_EQ(back, BlockData(9));
        EXPECT_EQ(fast.Board().Complaints(), 0u);
    }
}

constexpr std::uint8_t kTimeout = AVERLIN_FAST_STATUS_TIMEOUT;
constexpr std::uint8_t kHandshake = AVERLIN_FAST_PHASE_HANDSHAKE;

INSTANTIATE_TEST_SUITE_P(
    Fx2Board, FastRefusals,
    testing::Combine(
        testing::Values(Fx2CodeRam::k16K, Fx2CodeRam::k8K),
        testing::Values(RefusalCase{"no_tables",
                                    false,
                                    kFastProgram,
                                    0,
                                    64,
                                    false,
                                    false,
                                    false,
                                    {AVERLIN_FAST_STATUS_NO_TABLES, 0}},
                        RefusalCase{"no_tables_read",
                                    false,
                                    kFastRead,
                                    0,
                                    0,
                                    false,
                                    false,
                                    false,
                                    {AVERLIN_FAST_STATUS_NO_TABLES, 0}},
                        RefusalCase{"block_256",
                                    true,
                                    kFastProgram,
                                    256,
                                    64,
                                    false,
                                    false,
                                    false,
                                    {AVERLIN_FAST_STATUS_BAD_BLOCK, 0}},
                        RefusalCase{"read_block_256",
                                    true,
                                    kFastRead,
                                    256,
                                    0,
                                    false,
                                    false,
                                    false,
                                    {AVERLIN_FAST_STATUS_BAD_BLOCK, 0}},
                        RefusalCase{"no_data",
                                    true,
                                    kFastProgram,
                                    0,
                                    0,
                                    false,
                                    false,
                                    false,
                                    {AVERLIN_FAST_STATUS_NO_DATA, AVERLIN_FAST_PHASE_DATA}},
                        RefusalCase{"short_packet",
                                    true,
                                    kFastProgram,
                                    0,
                                    32,
                                    false,
                                    false,
                                    false,
                                    {AVERLIN_FAST_STATUS_NO_DATA, AVERLIN_FAST_PHASE_DATA}},
                        RefusalCase{"silent_write_call",
                                    true,
                                    kFastProgram,
                                    0,
                                    64,
                                    true,
                                    false,
                                    false,
                                    {kTimeout, kHandshake}},
                        RefusalCase{"endless_write_call",
                                    true,
                                    kFastProgram,
                                    0,
                                    64,
                                    false,
                                    true,
                                    false,
                                    {kTimeout, kHandshake}},
                        RefusalCase{"silent_read_call",
                                    true,
                                    kFastRead,
                                    0,
                                    0,
                                    true,
                                    false,
                                    false,
                                    {kTimeout, kHandshake}},
                        RefusalCase{"endless_read_call",
                                    true,
                                    kFastRead,
                                    0,
                                    0,
                                    false,
                                    true,
                                    false,
                                    {kTimeout, kHandshake}},
                        RefusalCase{"send_held_in_byte_writes",
                                    true,
                                    kFastProgram,
                                    0,
                                    64,
                                    false,
                                    false,
                                    true,
                                    {kTimeout, AVERLIN_FAST_PHASE_WRITE_BYTES}},
                        RefusalCase{"send_held_in_set_block",
                                    true,
                                    kFastRead,
                                    0,
                                    0,
                                    false,
                                    false,
                                    true,
                                    {kTimeout, AVERLIN_FAST_PHASE_SET_BLOCK}})),
    [](const testing::TestParamInfo<std::tuple<Fx2CodeRam, RefusalCase>>& row) {
        return std::string(std::get<1>(row.param).name) +
               (std::get<0>(row.param) == Fx2CodeRam::k8K ? "_8K" : "_16K");
    });

INSTANTIATE_TEST_SUITE_P(Fx2Board, FastMode, testing::Values(Fx2CodeRam::k16K, Fx2CodeRam::k8K),
                         [](const testing::TestParamInfo<Fx2CodeRam>& row) {
                             return row.param == Fx2CodeRam::k8K ? "8K" : "16K";
                         });

// On the clocked board: what a block takes in modelled time, the GPIF never starved at the
// waveforms' own rate, and a chip that never answers ends the request within the bound.
VirtualBoardSettings Clocked() {
    VirtualBoardSettings settings;
    settings.clock.on = true;
    return settings;
}

TEST(FastModeClocked, BlocksTakeTheirModelledTimeWithoutStarvingTheGpif) {
    FastHost fast(Fx2CodeRam::k16K, Clocked());
    ASSERT_TRUE(fast.LoadTables());
    const BoardTime before = fast.host.board.Clock().Time();
    ASSERT_EQ(fast.Program(7, BlockData(7)), kOk);
    const BoardTime programmed = fast.host.board.Clock().Time();
    std::array<std::uint8_t, 64> back{};
    ASSERT_EQ(fast.Read(7, back), kOk);
    const BoardTime read = fast.host.board.Clock().Time();
    EXPECT_EQ(back, BlockData(7));
    const double programMs = static_cast<double>(programmed.Since(before).nowNs) / 1e6;
    const double readMs = static_cast<double>(read.Since(programmed).nowNs) / 1e6;
    std::printf("modelled: program block %.3f ms, read block %.3f ms\n", programMs, readMs);
    RecordProperty("program_block_us", static_cast<int>(programMs * 1000));
    RecordProperty("read_block_us", static_cast<int>(readMs * 1000));
    // At least the 3036 bits at the send waveform's 383 cycles a bit and the chip's 10 ms write.
    EXPECT_GT(programMs, 10.0 + 3036 * 383 / 48e3);
    std::printf("starved: %.3f ms\n", static_cast<double>(fast.Board().GpifStarvedNs()) / 1e6);
    EXPECT_LT(fast.Board().GpifStarvedNs(), 500'000u) << "the CPU keeps up with the GPIF";
    EXPECT_EQ(fast.Board().Complaints(), 0u);
}

// The board's share of PROG. and VERIFY of a whole 16 KB chip: 256 fast program blocks and 256
// fast read blocks with their bulk transfers, in modelled time.
TEST(FastModeClocked, AWholeChipTakesItsModelledTime) {
    FastHost fast(Fx2CodeRam::k16K, Clocked());
    ASSERT_TRUE(fast.LoadTables());
    const BoardTime before = fast.host.board.Clock().Time();
    for (int block = 0; block < AVERLIN_FAST_BLOCKS; ++block) {
        ASSERT_EQ(fast.Program(block, BlockData(static_cast<std::uint8_t>(block))), kOk);
    }
    const BoardTime programmed = fast.host.board.Clock().Time();
    for (int block = 0; block < AVERLIN_FAST_BLOCKS; ++block) {
        std::array<std::uint8_t, 64> back{};
        ASSERT_EQ(fast.Read(block, back), kOk);
        ASSERT_EQ(back, BlockData(static_cast<std::uint8_t>(block)));
    }
    const BoardTime spent = fast.host.board.Clock().Time().Since(before);
    const double programS = static_cast<double>(programmed.Since(before).nowNs) / 1e9;
    const double totalS = static_cast<double>(spent.nowNs) / 1e9;
    std::printf(
        "modelled: 256 program blocks %.2f s, with 256 read blocks %.2f s, %llu transfers\n",
        programS, totalS, static_cast<unsigned long long>(spent.transfers));
    EXPECT_LT(totalS, 16.0) << "fast mode's goal for PROG. and VERIFY";
    EXPECT_LE(spent.transfers, 4u * AVERLIN_FAST_BLOCKS) << "two transfers a block each way";
    EXPECT_EQ(fast.Board().Complaints(), 0u);
}

TEST(FastModeClocked, ASilentChipEndsTheRequestWithinTheBound) {
    FastHost fast(Fx2CodeRam::k16K, Clocked());
    ASSERT_TRUE(fast.LoadTables());
    VirtualBoardFaults faults;
    faults.silentCall = fast.host.board.Counts().supervisoryCalls + 1;
    fast.host.board.SetFaults(faults);
    const BoardTime before = fast.host.board.Clock().Time();
    EXPECT_EQ(fast.Program(7, BlockData(7)), (Answer{kTimeout, kHandshake}));
    const double ms = static_cast<double>(fast.host.board.Clock().Time().Since(before).nowNs) / 1e6;
    EXPECT_GT(ms, kWriteBoundUnits * 0.1);
    EXPECT_LT(ms, kWriteBoundUnits * 0.1 + 40.0) << "the bytes and the bound, little more";
    EXPECT_EQ(fast.Board().Complaints(), 0u);
}

// A send waveform of 60 IFCLK cycles a bit (1.25 us, as quick as the chip takes bits): faster than
// the CPU can fill words, so the GPIF waits.
TEST(FastModeClocked, AGpifFasterThanTheCpuStarvesAndTheModelSaysHowLong) {
    FastHost fast(Fx2CodeRam::k16K, Clocked());
    const auto quick = Descriptor(
        "01 18 18 0A 3F 00 00 00  01 02 02 02 05 00 00 00 "
        "3E 3E 3F 3E 3E 00 00 00  00 00 00 00 00 00 00 00");
    ASSERT_TRUE(fast.host.Out(0x05, 0, 1, quick));
    ASSERT_TRUE(fast.LoadTables());
    ASSERT_EQ(fast.Program(7, BlockData(7)), kOk);
    std::array<std::uint8_t, 64> back{};
    ASSERT_EQ(fast.Read(7, back), kOk);
    EXPECT_EQ(back, BlockData(7));
    std::printf("starved: %.3f ms\n", static_cast<double>(fast.Board().GpifStarvedNs()) / 1e6);
    EXPECT_GT(fast.Board().GpifStarvedNs(), 1'000'000u) << "a millisecond at least";
    EXPECT_EQ(fast.Board().Complaints(), 0u);
}

}  // namespace

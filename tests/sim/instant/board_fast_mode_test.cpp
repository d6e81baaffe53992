// The fast mode's requests against the board, raw, before any block work: what each answers when
// the tables, the block number or the block's data are not right, and a firmware without it. On
// the second run the firmware of firmware/ answers the same requests.

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "firmware/protocol.h"
#include "issp/fast_tables.h"
#include "support/case_name.h"
#include "support/wire_host.h"

namespace {

constexpr int kInfo = AVERLIN_REQUEST_FAST_INFO;
constexpr int kTables = AVERLIN_REQUEST_FAST_TABLES;
constexpr int kProgram = AVERLIN_REQUEST_FAST_PROGRAM_BLOCK;
constexpr int kRead = AVERLIN_REQUEST_FAST_READ_BLOCK;

// The table area as the host packs it; `whole` false: only its first request's bytes.
void LoadTables(WireHost& host, bool whole = true) {
    VectorTables tables{};
    BlockBuffer blocks{};
    BuildVectorTables(tables, blocks);
    const FastTableArea area = PackFastTables(tables);
    const std::span<const std::uint8_t> bytes(area);
    ASSERT_TRUE(host.Out(kTables, 0, 0, bytes.first(64)));
    if (whole) {
        ASSERT_TRUE(host.Out(kTables, 0, 64, bytes.subspan(64)));
    }
}

TEST(FastModeRequests, InfoAnswersVersionOne) {
    WireHost host;
    host.StartUp();
    ASSERT_TRUE(host.In(kInfo, 0, 0));
    EXPECT_EQ(host.answer[0], AVERLIN_FAST_VERSION);
    EXPECT_EQ(host.answer[1], 0);
}

struct RefusalCase {
    const char* name;
    bool tables;      // the whole table area loaded
    bool halfTables;  // only its first 64 bytes
    int request;
    int block;
    std::size_t packet;  // bytes of the bulk OUT before the request; 0: none
    std::uint8_t status;
};

class FastModeRefusal : public testing::TestWithParam<RefusalCase> {};

// Nothing reaches the chip: a refused block leaves it as it was.
TEST_P(FastModeRefusal, AnswersItsStatusBeforeAnyWork) {
    const RefusalCase& c = GetParam();
    WireHost host;
    host.StartUp();
    if (c.tables || c.halfTables) {
        LoadTables(host, c.tables);
    }
    if (c.packet != 0) {
        host.BulkOut(std::vector<std::uint8_t>(c.packet, 0x5A));
    }
    const std::uint32_t edges = host.board.Counts().clockEdges;
    ASSERT_TRUE(host.In(c.request, c.block, 0));
    EXPECT_EQ(host.answer[0], c.status);
    EXPECT_EQ(host.board.Counts().clockEdges, edges) << "no bit was clocked";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastModeRefusal,
    testing::Values(RefusalCase{"ProgramWithoutTables", false, false, kProgram, 0, 64, 3},
                    RefusalCase{"ReadWithoutTables", false, false, kRead, 0, 0, 3},
                    RefusalCase{"ProgramWithHalfTheTables", false, true, kProgram, 0, 64, 3},
                    RefusalCase{"ReadWithHalfTheTables", false, true, kRead, 5, 0, 3},
                    RefusalCase{"ProgramBlock256", true, false, kProgram, 256, 64, 4},
                    RefusalCase{"ReadBlockFFFF", true, false, kRead, 0xFFFF, 0, 4},
                    RefusalCase{"ProgramWithoutItsData", true, false, kProgram, 0, 0, 2},
                    RefusalCase{"ProgramWithAShortPacket", true, false, kProgram, 0, 32, 2}),
    RowName<RefusalCase>);

// The table area ends at its last byte: a data stage past it is refused whole.
TEST(FastModeRequests, TablesPastTheAreaStall) {
    WireHost host;
    host.StartUp();
    const std::vector<std::uint8_t> bytes(64, 0);
    EXPECT_FALSE(host.Out(kTables, 0, AVERLIN_FAST_TABLE_BYTES - 63, bytes));
    EXPECT_TRUE(host.Out(kTables, 0, AVERLIN_FAST_TABLE_BYTES - 64, bytes));
}

// A firmware that predates the fast mode stalls all four requests (the instant board's setting).
TEST(FastModeRequests, AFirmwareWithoutItStallsEveryRequest) {
    if (Fx2BoardUnderTest()) {
        GTEST_SKIP() << "the instant board's setting; the firmware in the loop has the fast mode";
    }
    VirtualBoardSettings settings;
    settings.fastMode.present = false;
    WireHost host(settings);
    host.StartUp();
    const std::vector<std::uint8_t> bytes(64, 0);
    EXPECT_FALSE(host.In(kInfo, 0, 0));
    EXPECT_FALSE(host.Out(kTables, 0, 0, bytes));
    EXPECT_FALSE(host.In(kProgram, 0, 0));
    EXPECT_FALSE(host.In(kRead, 0, 0));
    EXPECT_EQ(host.board.Counts().refusedVendorRequests, 4u);
}

}  // namespace

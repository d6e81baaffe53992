// Faults on demand, each giving the failure the host would see.

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "support/wire_host.h"

namespace {

// The eight start-up requests sent raw; the board's answer to each.
std::vector<bool> StartUpResults(WireHost& host) {
    return {host.In(0x00, 0x8955, 0),
            host.Port(0, 0x0C),
            host.Port(0, 0x0F),
            host.Port(0, 0x08),
            host.In(0x02, 0x00, 5),
            host.Out(0x05, 0, 1, Descriptor(kSlot1Rows)),
            host.Out(0x05, 0, 3, Descriptor(kSlot3Rows)),
            host.Out(0x05, 0, 0, Descriptor(kSlot0Rows))};
}

class RefuseVendorRequest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RefuseVendorRequest, OnlyTheNthFailsAndHasNoEffect) {
    VirtualBoardSettings settings;
    settings.faults.refuseVendorRequest = GetParam();
    WireHost host(settings);
    const std::vector<bool> results = StartUpResults(host);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i + 1 != GetParam()) << "request " << i + 1;
    }
    EXPECT_EQ(host.board.Counts().refusedVendorRequests, 1u);
    EXPECT_EQ(host.board.OperatingMode(), GetParam() == 1 ? 0 : 0x8955);
    EXPECT_EQ(host.board.PioPort(0), GetParam() == 4 ? 0x0F : 0x08);
    EXPECT_EQ(host.board.Waveform(1)[0], GetParam() == 6 ? 0x00 : 0x01);
    EXPECT_EQ(host.board.Waveform(0)[0], GetParam() == 8 ? 0x00 : 0xC0);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefuseVendorRequest, testing::Values(1u, 4u, 6u, 8u),
                         [](const auto& n) { return "Request" + NumberName(n.param); });

struct BulkWriteCase {
    std::uint32_t n;
    bool launches;
};

class RefuseBulkWrite : public testing::TestWithParam<BulkWriteCase> {};

TEST_P(RefuseBulkWrite, LeavesTheSendUnfinished) {
    VirtualBoardSettings settings;
    settings.faults.refuseBulkWrite = GetParam().n;
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Port(0, 0x00));
    EXPECT_FALSE(host.Send(BitsOf(kInit1Rows), true)) << "the host's transmit time-out";
    EXPECT_FALSE(host.lastBulkOk);
    EXPECT_FALSE(host.board.GpifDone());
    EXPECT_EQ(host.board.ChipInProgrammingMode(), GetParam().launches);
    EXPECT_FALSE(host.Handshake()) << "the calling vector never arrived";
    EXPECT_EQ(host.board.Counts().refusedBulkWrites, 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefuseBulkWrite,
                         testing::Values(BulkWriteCase{1, false}, BulkWriteCase{2, true}),
                         [](const auto& row) { return "Write" + NumberName(row.param.n); });

class RefuseBulkRead : public testing::TestWithParam<std::uint32_t> {};

TEST_P(RefuseBulkRead, LeavesTheHostWithTheWrongWords) {
    VirtualBoardSettings settings;
    settings.siliconId = 0x5AA5;
    settings.faults.refuseBulkRead = GetParam();
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    const WireHost::IdRead read = host.ReadId();
    EXPECT_FALSE(read.ok);
    EXPECT_EQ(read.id[1], 0x5A) << "the F8 byte where the F9 byte belongs";
    EXPECT_EQ(host.board.Counts().refusedBulkReads, 1u);
}

INSTANTIATE_TEST_SUITE_P(Faults, RefuseBulkRead, testing::Values(1u, 2u),
                         [](const auto& n) { return "Read" + NumberName(n.param); });

struct UnplugCase {
    std::uint32_t n;
    std::size_t startUpPassing;  // start-up requests that still pass
};

class Unplug : public testing::TestWithParam<UnplugCase> {};

TEST_P(Unplug, FailsEveryTransferFromTheNthOn) {
    VirtualBoardSettings settings;
    settings.faults.unplugAtTransfer = GetParam().n;
    WireHost host(settings);
    const std::vector<bool> results = StartUpResults(host);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], i < GetParam().startUpPassing) << "request " << i + 1;
    }
    EXPECT_FALSE(host.Port(0, 0x00));
    EXPECT_FALSE(host.In(0x10, 1, 0));
    EXPECT_FALSE(host.BulkOut(Bits("1")));
    std::array<std::uint8_t, 24> buffer{};
    std::uint32_t got = 0;
    EXPECT_FALSE(host.BulkIn(buffer, got));
    EXPECT_FALSE(host.board.ChipPowered());
}

INSTANTIATE_TEST_SUITE_P(Faults, Unplug,
                         testing::Values(UnplugCase{1, 0}, UnplugCase{3, 2}, UnplugCase{9, 8}),
                         [](const auto& row) { return "Transfer" + NumberName(row.param.n); });

TEST(Faults, AShortBulkReadLeavesTheRestOfTheHostsBufferAsItWas) {
    VirtualBoardSettings settings;
    settings.faults.bulkReadLimit = 10;
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.ReadId().ok);
    host.words.fill(0xFF);
    EXPECT_TRUE(host.ReadExchange(kReadF9Row)) << "a short packet is still a success";
    EXPECT_EQ(host.lastReadBytes, 10u);
    EXPECT_TRUE(std::all_of(host.words.begin() + 10, host.words.end(),
                            [](std::uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(DecodeWords(host.words), 0x1F) << "0x0A's three top bits, then stale ones";
    host.board.SetFaults({});
    EXPECT_EQ(host.ReadByte(kReadF9Row), 0x0A) << "the next exchange is aligned again";
}

// A short bulk write is a success that moves only half of the words: the GPIF waits for the
// rest, so the send never finishes, as with a refused one.
TEST(Faults, AShortBulkWriteTakesHalfAndLeavesTheSendUnfinished) {
    for (const std::uint32_t n : {1u, 2u}) {
        SCOPED_TRACE(n);
        VirtualBoardSettings settings;
        settings.faults.shortBulkWrite = n;
        WireHost host(settings);
        host.StartUp();
        ASSERT_TRUE(host.Port(0, 0x00));
        const Bytes stream = BitsOf(kInit1Rows);
        EXPECT_FALSE(host.Send(stream, true)) << "the host's transmit time-out";
        EXPECT_TRUE(host.lastBulkOk) << "the driver reports a short write as done";
        const std::size_t offered = n == 1 ? 44 : stream.size() - 44;
        if (n == 2) {
            EXPECT_EQ(host.lastBulkBytes, offered / 4 * 2);
        }
        EXPECT_FALSE(host.board.GpifDone());
        EXPECT_EQ(host.board.Counts().refusedBulkWrites, 0u);
    }
}

TEST(Faults, AShortBulkReadDeliversHalfOnlyTheNthTime) {
    VirtualBoardSettings settings;
    settings.faults.shortBulkRead = 3;  // after the two of the ID read
    WireHost host(settings);
    host.StartUp();
    ASSERT_TRUE(host.Initialize());
    ASSERT_TRUE(host.ReadId().ok);
    EXPECT_TRUE(host.ReadExchange(kReadF9Row)) << "a short packet is still a success";
    EXPECT_EQ(host.lastReadBytes, 12u);
    EXPECT_EQ(host.ReadByte(kReadF9Row), 0x0A) << "the next exchange is whole and aligned";
    EXPECT_EQ(host.lastReadBytes, 24u);
}

struct CallCase {
    const char* name;
    std::uint32_t silent;
    std::uint32_t endless;
    bool initialized;
    bool idRead;
    bool busyAfter;
};

class FaultyCall : public testing::TestWithParam<CallCase> {};

TEST_P(FaultyCall, MakesTheHandshakeTimeOut) {
    const CallCase& row = GetParam();
    VirtualBoardSettings settings;
    settings.faults.silentCall = row.silent;
    settings.faults.endlessCall = row.endless;
    WireHost host(settings);
    host.StartUp();
    EXPECT_EQ(host.Initialize(), row.initialized);
    const WireHost::IdRead read = host.ReadId();
    EXPECT_EQ(read.ok && read.id[1] == 0x0A, row.idRead);
    EXPECT_EQ(host.board.ChipBusy(), row.busyAfter);
    EXPECT_EQ(host.board.Counts().supervisoryCalls, row.endless == 1 ? 1u : 3u);
}

const CallCase kCallCases[] = {
    {.name = "none",
     .silent = 0,
     .endless = 0,
     .initialized = true,
     .idRead = true,
     .busyAfter = false},
    {.name = "first_call_silent",
     .silent = 1,
     .endless = 0,
     .initialized = false,
     .idRead = true,
     .busyAfter = false},
    {.name = "id_table_silent",
     .silent = 3,
     .endless = 0,
     .initialized = true,
     .idRead = false,
     .busyAfter = false},
    {.name = "first_call_endless",
     .silent = 0,
     .endless = 1,
     .initialized = false,
     .idRead = false,
     .busyAfter = true},
    {.name = "id_table_endless",
     .silent = 0,
     .endless = 3,
     .initialized = true,
     .idRead = false,
     .busyAfter = true},
};

INSTANTIATE_TEST_SUITE_P(Faults, FaultyCall, testing::ValuesIn(kCallCases), RowName<CallCase>);

TEST(Faults, AnEndlessCallEndsWithThePower) {
    VirtualBoardSettings settings;
    settings.faults.endlessCall = 1;
    WireHost host(settings);
    host.StartUp();
    EXPECT_FALSE(host.Initialize());
    ASSERT_TRUE(host.In(0x07, 0, 0));
    EXPECT_TRUE(host.board.ChipBusy());
    host.EndAccess();
    EXPECT_FALSE(host.board.ChipBusy());
    EXPECT_TRUE(host.Initialize());
    EXPECT_EQ(host.ReadId().id[1], 0x0A);
}

TEST(Faults, NoiseInTheFloatingBitsChangesNoDecodedByte) {
    const auto run = [](std::optional<std::uint32_t> seed) {
        VirtualBoardSettings settings;
        settings.noiseSeed = seed;
        WireHost host(settings);
        host.StartUp();
        EXPECT_TRUE(host.Initialize());
        EXPECT_TRUE(host.ReadId().ok);
        EXPECT_TRUE(host.Erase());
        std::array<std::uint8_t, 64> data{};
        for (std::size_t i = 0; i < data.size(); ++i) {
            data[i] = static_cast<std::uint8_t>(0xF0 ^ (i * 37));
        }
        EXPECT_TRUE(host.ProgramBlock(9, data));
        EXPECT_EQ(host.ReadBlock(9), data);
        return host.words;  // the raw words of the last read
    };
    const auto quiet = run(std::nullopt);
    const auto noisy = run(1234);
    EXPECT_EQ(noisy, run(1234)) << "reproducible from the seed";
    EXPECT_NE(noisy, run(99));
    bool floating = false;
    for (std::size_t k = 0; k < 12; ++k) {
        EXPECT_EQ(noisy[2 * k] & 1, quiet[2 * k] & 1) << "word " << k;
        EXPECT_EQ(quiet[2 * k] & 0xFE, 0);
        EXPECT_EQ(quiet[2 * k + 1], 0);
        floating = floating || (noisy[2 * k] & 0xFE) != 0 || noisy[2 * k + 1] != 0;
    }
    EXPECT_TRUE(floating);
}

}  // namespace

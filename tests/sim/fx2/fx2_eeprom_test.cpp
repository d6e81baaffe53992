// The boot EEPROM of the board with the firmware in the loop: the 24LC64 and 24LC128 on their own,
// the FX2's I2C controller and what it refuses, the firmware's EEPROM request through it, the
// serial number read from the image's slot, and the boot from what the EEPROM holds.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "sim/fx2/fx2_board.h"
#include "sim/fx2/fx2_i2c.h"
#include "sim/fx2/i2c_eeprom.h"
#include "support/case_name.h"
#include "usb_identity.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kToChip = 0xA2;  // 0x51 << 1, writing
constexpr std::uint8_t kFromChip = 0xA3;
constexpr std::uint8_t kEepromRequest = 0xA9;
constexpr std::uint8_t kOneByteAddressRequest = 0xA2;

Bytes Ramp(std::size_t n, std::uint8_t first = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

// --- The chip alone. ---

void WriteBytes(I2cEeprom& chip, std::uint16_t address, const Bytes& data) {
    ASSERT_TRUE(chip.Start(kToChip));
    ASSERT_TRUE(chip.Write(static_cast<std::uint8_t>(address >> 8)));
    ASSERT_TRUE(chip.Write(static_cast<std::uint8_t>(address & 0xFF)));
    for (const std::uint8_t byte : data) {
        ASSERT_TRUE(chip.Write(byte));
    }
    chip.Stop();
}

struct PartCase {
    const char* name;
    EepromPart part;
};

class EachEeprom : public testing::TestWithParam<PartCase> {};

TEST_P(EachEeprom, APageWriteWrapsInsideItsPageAndKeepsTheChipBusyForItsWriteCycle) {
    const EepromPart& part = GetParam().part;
    I2cEeprom chip(0x51, {}, 5, part);
    const std::size_t page = part.pageBytes;
    WriteBytes(chip, static_cast<std::uint16_t>(3 * page - 2), {1, 2, 3, 4});
    EXPECT_EQ(chip.Contents()[3 * page - 2], 1);
    EXPECT_EQ(chip.Contents()[3 * page - 1], 2);
    EXPECT_EQ(chip.Contents()[2 * page], 3) << "the page's start, not the next page";
    EXPECT_EQ(chip.Contents()[2 * page + 1], 4);
    EXPECT_EQ(chip.Contents()[3 * page], I2cEeprom::kErased);
    EXPECT_EQ(chip.WrappedBytes(), 2u);
    EXPECT_EQ(chip.PageWrites(), 1u);
    for (int attempt = 0; attempt < 5; ++attempt) {
        EXPECT_FALSE(chip.Start(kToChip)) << "attempt " << attempt << " during the write cycle";
        chip.Stop();
    }
    EXPECT_EQ(chip.BusyRefusals(), 5u);
    EXPECT_TRUE(chip.Start(kToChip)) << "the cycle is over";
    EXPECT_FALSE(chip.Start(0xA0)) << "nothing else on the bus answers";
}

TEST_P(EachEeprom, AnAddressWithoutDataStartsNoWriteAndReadsRunOnAcrossPagesAndTheEnd) {
    const EepromPart& part = GetParam().part;
    Bytes contents = Ramp(part.bytes);
    I2cEeprom chip(0x51, contents, 5, part);
    EXPECT_EQ(chip.Contents().size(), part.bytes);
    const auto last = static_cast<std::uint16_t>(part.bytes - 1);
    WriteBytes(chip, static_cast<std::uint16_t>(last - 1), {});
    EXPECT_EQ(chip.PageWrites(), 0u);
    EXPECT_FALSE(chip.Busy());
    ASSERT_TRUE(chip.Start(kFromChip));
    EXPECT_EQ(chip.Read(), 0xFE);
    EXPECT_EQ(chip.Read(), 0xFF);
    EXPECT_EQ(chip.Read(), 0x00) << "address 0 follows the last";
    chip.Stop();
    // The address bits above the chip's size are not decoded.
    WriteBytes(chip, static_cast<std::uint16_t>(0xC000 | part.bytes | 0x40), {0xAB});
    EXPECT_EQ(chip.Contents()[0x40], 0xAB);
}

INSTANTIATE_TEST_SUITE_P(I2cEeprom, EachEeprom,
                         testing::Values(PartCase{"eeprom_24lc64", k24lc64},
                                         PartCase{"eeprom_24lc128", k24lc128}),
                         RowName<PartCase>);

TEST(I2cEeprom, ARepeatedStartDropsAWriteThatNoStopEnded) {
    I2cEeprom chip(0x51, {}, 5);
    ASSERT_TRUE(chip.Start(kToChip));
    ASSERT_TRUE(chip.Write(0x00));
    ASSERT_TRUE(chip.Write(0x10));
    ASSERT_TRUE(chip.Write(0x55));
    ASSERT_TRUE(chip.Start(kFromChip));
    chip.Stop();
    EXPECT_EQ(chip.Contents()[0x10], I2cEeprom::kErased);
    EXPECT_EQ(chip.PageWrites(), 0u);
}

// --- The FX2's I2C controller. ---

// One step of the firmware's side: a write of I2CS or I2DAT, a read of I2DAT, or a wait for DONE
// (or, after STOP, for STOP to clear) by reading I2CS.
struct I2cStep {
    enum Kind { kStatus, kData, kRead, kWaitDone, kWaitStop } kind;
    std::uint8_t value = 0;
};

void RunSteps(Fx2I2c& bus, const std::vector<I2cStep>& steps) {
    for (const I2cStep& step : steps) {
        switch (step.kind) {
            case I2cStep::kStatus:
                bus.WriteStatus(step.value);
                break;
            case I2cStep::kData:
                bus.WriteData(step.value);
                break;
            case I2cStep::kRead:
                bus.ReadData();
                break;
            case I2cStep::kWaitDone:
                for (int n = 0; n < 10 && (bus.ReadStatus() & 0x01) == 0; ++n) {
                }
                break;
            case I2cStep::kWaitStop:
                for (int n = 0; n < 10 && (bus.ReadStatus() & 0x40) != 0; ++n) {
                }
                break;
        }
    }
}

constexpr std::uint8_t kStart = 0x80;
constexpr std::uint8_t kStop = 0x40;
constexpr std::uint8_t kLastRd = 0x20;

// START with the EEPROM's address for reading, acknowledged.
std::vector<I2cStep> Addressed(std::vector<I2cStep> rest) {
    std::vector<I2cStep> steps = {
        {I2cStep::kStatus, kStart}, {I2cStep::kData, kFromChip}, {I2cStep::kWaitDone}};
    steps.insert(steps.end(), rest.begin(), rest.end());
    return steps;
}

// The manual's read of one byte: LASTRD before the read that starts the clocking, STOP before
// the read that hands the byte over; then `after`.
std::vector<I2cStep> OneByteRead(std::vector<I2cStep> after) {
    std::vector<I2cStep> steps = Addressed({{I2cStep::kStatus, kLastRd},
                                            {I2cStep::kRead},
                                            {I2cStep::kWaitDone},
                                            {I2cStep::kStatus, kStop},
                                            {I2cStep::kRead},
                                            {I2cStep::kWaitStop}});
    steps.insert(steps.end(), after.begin(), after.end());
    return steps;
}

struct I2cCase {
    const char* name;
    std::vector<I2cStep> steps;
    std::uint32_t complaints;
};

class Fx2I2cReads : public testing::TestWithParam<I2cCase> {};

TEST_P(Fx2I2cReads, EndAsTheManualSaysOrComplain) {
    I2cEeprom chip(0x51, Ramp(64), 5);
    Fx2I2c bus(chip);
    RunSteps(bus, GetParam().steps);
    EXPECT_EQ(bus.Complaints(), GetParam().complaints);
}

using S = I2cStep;
INSTANTIATE_TEST_SUITE_P(
    Fx2I2c, Fx2I2cReads,
    testing::Values(
        I2cCase{"two_bytes_as_the_manual_says",
                Addressed({{S::kRead},
                           {S::kWaitDone},
                           {S::kStatus, kLastRd},
                           {S::kRead},
                           {S::kWaitDone},
                           {S::kStatus, kStop},
                           {S::kRead},
                           {S::kWaitStop}}),
                0},
        I2cCase{"one_byte_with_lastrd_first", OneByteRead({}), 0},
        I2cCase{"one_byte_without_lastrd",
                Addressed(
                    {{S::kRead}, {S::kWaitDone}, {S::kStatus, kStop}, {S::kRead}, {S::kWaitStop}}),
                1},
        I2cCase{"stop_a_byte_early",
                Addressed({{S::kRead},
                           {S::kWaitDone},
                           {S::kStatus, kLastRd},
                           {S::kStatus, kStop},
                           {S::kRead},
                           {S::kWaitStop}}),
                1},
        I2cCase{"stop_before_any_byte", Addressed({{S::kStatus, kStop}, {S::kWaitStop}}), 1},
        I2cCase{"a_byte_read_after_the_last", OneByteRead({{S::kRead}}), 1},
        I2cCase{"a_stop_after_an_unanswered_address",
                {{S::kStatus, kStart},
                 {S::kData, 0xA0},
                 {S::kWaitDone},
                 {S::kStatus, kStop},
                 {S::kWaitStop}},
                0}),
    RowName<I2cCase>);

// --- The firmware's request. ---

bool Request(Fx2Board& board, std::uint8_t type, std::uint16_t address, Bytes& data,
             std::uint16_t index = 0, std::uint8_t request = kEepromRequest) {
    std::uint32_t got = 0;
    const SetupPacket setup{type, request, address, index, static_cast<std::uint16_t>(data.size())};
    return board.ControlTransfer(setup, data, got) && got == data.size();
}

bool WriteEeprom(Fx2Board& board, std::uint16_t address, Bytes data) {
    return Request(board, 0x40, address, data);
}

bool ReadEeprom(Fx2Board& board, std::uint16_t address, Bytes& data) {
    return Request(board, 0xC0, address, data);
}

Fx2EepromSettings Part(const EepromPart& part) {
    Fx2EepromSettings settings;
    settings.part = part;
    return settings;
}

class Fx2BoardOnEachEeprom : public testing::TestWithParam<PartCase> {};

TEST_P(Fx2BoardOnEachEeprom, APageWrittenReadsBackAfterTheFirmwarePolledOutTheWriteCycle) {
    Fx2Board board({}, Part(GetParam().part));
    const Bytes page = Ramp(32, 0x20);
    ASSERT_TRUE(WriteEeprom(board, 0x0040, page));
    EXPECT_EQ(board.Eeprom().PageWrites(), 1u);
    EXPECT_GT(board.Eeprom().BusyRefusals(), 0u) << "the firmware saw NAKs while the chip was busy";
    EXPECT_FALSE(board.Eeprom().Busy()) << "the request ended only once the chip answered again";
    Bytes back(32);
    ASSERT_TRUE(ReadEeprom(board, 0x0040, back));
    EXPECT_EQ(back, page);
    Bytes across(3);  // reads are not bound to a page
    ASSERT_TRUE(ReadEeprom(board, 0x003F, across));
    EXPECT_EQ(across, (Bytes{I2cEeprom::kErased, 0x20, 0x21}));
    Bytes one(1);
    ASSERT_TRUE(ReadEeprom(board, 0x005F, one));
    EXPECT_EQ(one[0], 0x3F);
    EXPECT_EQ(board.Eeprom().WrappedBytes(), 0u);
    EXPECT_EQ(board.Complaints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fx2Board, Fx2BoardOnEachEeprom,
                         testing::Values(PartCase{"eeprom_24lc64", k24lc64},
                                         PartCase{"eeprom_24lc128", k24lc128}),
                         RowName<PartCase>);

struct RefusedCase {
    const char* name;
    std::uint8_t type;
    std::uint16_t address;
    std::size_t length;
    std::uint16_t index;
    std::uint8_t request = kEepromRequest;
};

class Fx2BoardEepromRefuses : public testing::TestWithParam<RefusedCase> {};

TEST_P(Fx2BoardEepromRefuses, AnythingButOneToSixtyFourBytesAndWritesInsideOnePage) {
    const RefusedCase& row = GetParam();
    Fx2Board board;
    Bytes data(row.length, 0x11);
    EXPECT_FALSE(Request(board, row.type, row.address, data, row.index, row.request));
    EXPECT_EQ(board.Eeprom().PageWrites(), 0u);
    EXPECT_EQ(board.Eeprom().Contents()[row.address & 0x3FFF], I2cEeprom::kErased);
    EXPECT_EQ(board.Complaints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Fx2Board, Fx2BoardEepromRefuses,
    testing::Values(
        RefusedCase{"write_across_a_page", 0x40, 0x001F, 2, 0},
        RefusedCase{"write_of_a_page_and_more", 0x40, 0x0000, 33, 0},
        RefusedCase{"read_of_more_than_a_packet", 0xC0, 0x0000, 65, 0},
        RefusedCase{"write_of_nothing", 0x40, 0x0000, 0, 0},
        RefusedCase{"read_of_nothing", 0xC0, 0x0000, 0, 0},
        RefusedCase{"index_not_zero", 0x40, 0x0000, 4, 1},
        RefusedCase{"to_the_interface", 0x41, 0x0000, 4, 0},
        RefusedCase{"one_byte_address_write", 0x40, 0x0000, 4, 0, kOneByteAddressRequest},
        RefusedCase{"one_byte_address_read", 0xC0, 0x0000, 4, 0, kOneByteAddressRequest}),
    RowName<RefusedCase>);

TEST(Fx2BoardEeprom, AWriteCycleThatNeverEndsFailsTheRequestAndTheFirmwareGoesOn) {
    Fx2EepromSettings eeprom;
    eeprom.writeCycleBytes = std::numeric_limits<std::uint32_t>::max();
    Fx2Board board({}, eeprom);
    EXPECT_FALSE(WriteEeprom(board, 0x0000, {1, 2}));
    EXPECT_EQ(board.Eeprom().PageWrites(), 1u) << "the bytes went over the bus";
    EXPECT_GE(board.Eeprom().BusyRefusals(), 1000u) << "the firmware polled to its bound";
    Bytes back(2);
    EXPECT_FALSE(ReadEeprom(board, 0x0000, back)) << "the chip answers no address";
    Bytes answer(2);
    std::uint32_t got = 0;
    EXPECT_TRUE(board.ControlTransfer({0xC0, 0x03, 0, 0, 2}, answer, got)) << "PIO read";
    EXPECT_EQ(board.Complaints(), 0u);
}

// --- The serial number and the boot. ---

std::string StringDescriptor(Fx2Board& board, std::uint8_t index) {
    Bytes buffer(255);
    std::uint32_t got = 0;
    const SetupPacket setup{0x80, 6, static_cast<std::uint16_t>(0x0300 | index), 0x0409, 255};
    if (!board.ControlTransfer(setup, buffer, got) || got < 2) {
        return "(none)";
    }
    std::string text;
    for (std::uint32_t i = 2; i + 1 < got; i += 2) {
        text.push_back(static_cast<char>(buffer[i]));
    }
    return text;
}

std::uint16_t Word(std::span<const std::uint8_t> bytes, std::size_t at) {
    return static_cast<std::uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

void Record(Bytes& image, std::uint16_t address, const Bytes& data) {
    image.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    image.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    image.push_back(static_cast<std::uint8_t>(address >> 8));
    image.push_back(static_cast<std::uint8_t>(address & 0xFF));
    image.insert(image.end(), data.begin(), data.end());
}

// A C2 image of two records, the second the serial's slot holding `serial`.
Bytes C2Image(const std::string& serial) {
    Bytes image = {0xC2, 0x09, 0x12, 0x01, 0x00, 0x00, 0x01, 0x00};
    Record(image, 0x0000, Ramp(300));
    Bytes slot(AVERLIN_SERIAL_SLOT_BYTES, 0);
    std::copy(serial.begin(), serial.end(), slot.begin());
    Record(image, AVERLIN_SERIAL_SLOT_ADDRESS, slot);
    const Bytes end = {0x80, 0x01, 0xE6, 0x00, 0x00};
    image.insert(image.end(), end.begin(), end.end());
    return image;
}

TEST(Fx2BoardBoot, WithoutAnEepromImageTheFirmwareRunsWithTheBuildsSerial) {
    Fx2Board board;
    EXPECT_TRUE(board.FirmwareRunning());
    EXPECT_EQ(StringDescriptor(board, 3), AVERLIN_USB_SERIAL);
    EXPECT_EQ(board.Eeprom().Contents()[0], I2cEeprom::kErased);
}

// Both chips a board may carry: the FX2LP and the FX2 with 8 KB of code RAM.
class Fx2BoardBootOnEitherChip : public testing::TestWithParam<Fx2CodeRam> {};

TEST_P(Fx2BoardBootOnEitherChip, AC2ImageLoadsItsRecordsAndTheFirmwareSendsTheSerialOfItsSlot) {
    Fx2EepromSettings eeprom;
    eeprom.bootImage = C2Image("AV-0042");
    Fx2Board board({}, eeprom, GetParam());
    ASSERT_TRUE(board.FirmwareRunning());
    EXPECT_EQ(board.Register(0x0000), 0x00);
    EXPECT_EQ(board.Register(0x012B), 0x2B) << "the last byte of the first record";
    EXPECT_EQ(StringDescriptor(board, 3), "AV-0042");
    const auto device = board.DeviceDescriptor();
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(Word(device, 8), AVERLIN_USB_VENDOR_ID);
    EXPECT_EQ(Word(device, 10), AVERLIN_USB_PRODUCT_ID);
    EXPECT_EQ(board.Complaints(), 0u);
}

// 31 characters make a descriptor of exactly one packet: shorter than the 255 bytes asked for, it
// reaches the host only with the zero-length packet that ends it.
TEST_P(Fx2BoardBootOnEitherChip, ASerialThatFillsItsSlotIsCutToOnePacketThatEndsTheAnswer) {
    Fx2EepromSettings eeprom;
    eeprom.bootImage = C2Image(std::string(AVERLIN_SERIAL_SLOT_BYTES, 'S'));
    Fx2Board board({}, eeprom, GetParam());
    EXPECT_EQ(StringDescriptor(board, 3), std::string(AVERLIN_SERIAL_SLOT_BYTES - 1, 'S'));
    EXPECT_EQ(board.Complaints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fx2Board, Fx2BoardBootOnEitherChip,
                         testing::Values(Fx2CodeRam::k16K, Fx2CodeRam::k8K),
                         [](const testing::TestParamInfo<Fx2CodeRam>& row) {
                             return row.param == Fx2CodeRam::k8K ? "fx2_8k" : "fx2lp_16k";
                         });

TEST(Fx2BoardBoot, TheEightKilobyteChipLosesWhatLoadsAboveItsRamAndReadsOneWordThere) {
    Fx2EepromSettings eeprom;
    eeprom.bootImage = {0xC2, 0, 0, 0, 0, 0, 0, 0};
    Record(*eeprom.bootImage, 0x1FFE, {0x11, 0x22, 0x33, 0x44});
    Record(*eeprom.bootImage, 0x3FFE, {0x55, 0x66});
    const Bytes end = {0x80, 0x01, 0xE6, 0x00, 0x00};
    eeprom.bootImage->insert(eeprom.bootImage->end(), end.begin(), end.end());
    const Fx2Board large({}, eeprom, Fx2CodeRam::k16K);
    const Fx2Board small({}, eeprom, Fx2CodeRam::k8K);
    EXPECT_EQ(large.Register(0x2000), 0x33);
    EXPECT_EQ(large.Register(0x3FFF), 0x66);
    EXPECT_EQ(small.Register(0x1FFF), 0x22) << "the last byte the 8 KB chip has";
    EXPECT_NE(small.Register(0x2000), 0x33);
    EXPECT_NE(small.Register(0x3FFF), 0x66);
    EXPECT_EQ(small.Register(0x2000), small.Register(0x3FFE)) << "one value at every even address";
    EXPECT_EQ(small.Register(0x2001), small.Register(0x3FFF)) << "and one at every odd one";
    EXPECT_TRUE(small.FirmwareRunning()) << "the load itself goes on as the boot ROM's does";
}

struct BootRomCase {
    const char* name;
    Bytes (*image)();
};

class Fx2BoardStaysABootRom : public testing::TestWithParam<BootRomCase> {};

TEST_P(Fx2BoardStaysABootRom, WithTheFx2sOwnIdsAndNoFirmware) {
    Fx2EepromSettings eeprom;
    eeprom.bootImage = GetParam().image();
    Fx2Board board({}, eeprom);
    EXPECT_FALSE(board.FirmwareRunning());
    const auto device = board.DeviceDescriptor();
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(Word(device, 8), 0x04B4);
    EXPECT_EQ(Word(device, 10), 0x8613);
    Bytes answer(2);
    std::uint32_t got = 0;
    EXPECT_FALSE(board.ControlTransfer({0xC0, 0x03, 0, 0, 2}, answer, got)) << "no firmware";
    EXPECT_EQ(board.Complaints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fx2Board, Fx2BoardStaysABootRom,
                         testing::Values(BootRomCase{"blank", [] { return Bytes{}; }},
                                         BootRomCase{"first_byte_erased",
                                                     [] {
                                                         Bytes image = C2Image("X");
                                                         image[0] = 0xFF;
                                                         return image;
                                                     }},
                                         BootRomCase{"c0_ids_only",
                                                     [] {
                                                         return Bytes{0xC0, 0xB4, 0x04, 0x13, 0x86};
                                                     }},
                                         BootRomCase{"no_end_record",
                                                     [] {
                                                         Bytes image = C2Image("X");
                                                         image.resize(image.size() - 5);
                                                         return image;
                                                     }},
                                         BootRomCase{"end_record_holds_the_cpu",
                                                     [] {
                                                         Bytes image = C2Image("X");
                                                         image.back() = 0x01;
                                                         return image;
                                                     }},
                                         BootRomCase{"record_past_code_ram",
                                                     [] {
                                                         Bytes image = {0xC2, 0, 0, 0, 0, 0, 0, 0};
                                                         Record(image, 0x3FF0, Ramp(32));
                                                         return image;
                                                     }}),
                         RowName<BootRomCase>);

}  // namespace

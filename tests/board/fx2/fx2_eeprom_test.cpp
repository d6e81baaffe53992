// The boot EEPROM writer: its pieces, its order, its read-back and the serial's slot, against a
// port that records what it is asked; then the built-in image through the firmware on Fx2Board
// and its 24LC128 model, booted again from what the EEPROM holds.

#include "board/fx2/fx2_eeprom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "board/fx2/embedded_fx2_firmware.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "support/case_name.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr Fx2SerialSlot kSlot{0x0100, 8};

void Record(Bytes& image, std::uint16_t address, const Bytes& data) {
    image.push_back(static_cast<std::uint8_t>(data.size() >> 8));
    image.push_back(static_cast<std::uint8_t>(data.size() & 0xFF));
    image.push_back(static_cast<std::uint8_t>(address >> 8));
    image.push_back(static_cast<std::uint8_t>(address & 0xFF));
    image.insert(image.end(), data.begin(), data.end());
}

Bytes Ramp(std::size_t n, std::uint8_t first = 0) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = static_cast<std::uint8_t>(first + i);
    }
    return out;
}

// A C2 image of `bodyBytes` code bytes from 0, the slot split over two records to show that
// the writer finds each of its bytes wherever it lies.
Bytes Image(std::size_t bodyBytes = 200) {
    Bytes image = {0xC2, 0x09, 0x12, 0x01, 0x00, 0x01, 0x00, 0x00};
    Record(image, 0x0000, Ramp(bodyBytes, 1));
    Record(image, kSlot.address, {'o', 'l', 'd', 0});
    Record(image, kSlot.address + 4, {0, 0, 0, 0});
    const Bytes end = {0x80, 0x01, 0xE6, 0x00, 0x00};
    image.insert(image.end(), end.begin(), end.end());
    return image;
}

// An EEPROM behind a port: every write lands, every read answers, each is logged; `refuseWrite`
// and `refuseRead` fail the n-th of their kind (1-based), `corrupt` changes a byte after it
// was written.
struct RecordingPort final : Fx2EepromPort {
    Bytes memory = Bytes(kFx2EepromBytes, 0xFF);
    std::vector<Fx2EepromPiece> writes;
    std::vector<Fx2EepromPiece> reads;
    std::size_t refuseWrite = 0;
    std::size_t refuseRead = 0;
    std::map<std::uint16_t, std::uint8_t> corrupt;

    bool Write(std::uint16_t address, std::span<const std::uint8_t> data) override {
        writes.push_back({address, data.size()});
        if (writes.size() == refuseWrite) {
            return false;
        }
        std::copy(data.begin(), data.end(), memory.begin() + address);
        for (const auto& [at, value] : corrupt) {
            if (at >= address && at < address + data.size()) {
                memory[at] = value;
            }
        }
        return true;
    }
    bool Read(std::uint16_t address, std::span<std::uint8_t> data) override {
        reads.push_back({address, data.size()});
        if (reads.size() == refuseRead) {
            return false;
        }
        std::copy_n(memory.begin() + address, data.size(), data.begin());
        return true;
    }
};

TEST(Fx2EepromPieces, StayInsideOnePageEach) {
    EXPECT_EQ(Fx2EepromPieces(1, 32), (std::vector<Fx2EepromPiece>{{1, 31}}));
    EXPECT_EQ(Fx2EepromPieces(1, 66), (std::vector<Fx2EepromPiece>{{1, 31}, {32, 32}, {64, 2}}));
    EXPECT_EQ(Fx2EepromPieces(100, 101), (std::vector<Fx2EepromPiece>{{100, 1}}));
    EXPECT_TRUE(Fx2EepromPieces(5, 5).empty());
    for (const Fx2EepromPiece& piece : Fx2EepromPieces(1, kFx2EepromBytes)) {
        EXPECT_LE(piece.length, kFx2EepromPageBytes);
        EXPECT_EQ(piece.address / kFx2EepromPageBytes,
                  (piece.address + piece.length - 1) / kFx2EepromPageBytes)
            << "piece at " << piece.address;
    }
}

TEST(Fx2EepromWriter, ClearsByteZeroFirstWritesItLastAndReadsEverythingBack) {
    const Bytes image = Image(200);
    RecordingPort port;
    ASSERT_EQ(WriteFx2Eeprom(image, port), Fx2EepromResult{});
    EXPECT_TRUE(std::equal(image.begin(), image.end(), port.memory.begin()));
    ASSERT_GE(port.writes.size(), 3u);
    EXPECT_EQ(port.writes.front(), (Fx2EepromPiece{0, 1}));
    EXPECT_EQ(port.writes.back(), (Fx2EepromPiece{0, 1}));
    const std::vector<Fx2EepromPiece> body(port.writes.begin() + 1, port.writes.end() - 1);
    EXPECT_EQ(body, Fx2EepromPieces(1, image.size()));
    std::size_t readBack = 0;
    for (const Fx2EepromPiece& read : port.reads) {
        readBack += read.length;
    }
    EXPECT_EQ(readBack, image.size()) << "every byte read back once";
    EXPECT_EQ(port.reads.back(), (Fx2EepromPiece{0, 1})) << "byte 0 read back after its write";
}

TEST(Fx2EepromWriter, AnEepromThatHeldAnImageShowsNoC2UntilTheEnd) {
    const Bytes image = Image(200);
    RecordingPort port;
    port.memory[0] = 0xC2;  // an older image
    port.refuseWrite = 3;   // cut short in the body
    const Fx2EepromResult result = WriteFx2Eeprom(image, port);
    EXPECT_EQ(result.failure, Fx2EepromFailure::kWriteRefused);
    EXPECT_EQ(result.address, 32);
    EXPECT_EQ(port.memory[0], 0xFF) << "the boot ROM loads nothing from it";
}

struct FailureCase {
    const char* name;
    std::size_t refuseWrite;
    std::size_t refuseRead;
    std::map<std::uint16_t, std::uint8_t> corrupt;
    Fx2EepromResult expected;
    const char* text;
};

class Fx2EepromWriterFails : public testing::TestWithParam<FailureCase> {};

TEST_P(Fx2EepromWriterFails, NamesWhatAndWhereAndNeverWritesByteZero) {
    const FailureCase& row = GetParam();
    RecordingPort port;
    port.refuseWrite = row.refuseWrite;
    port.refuseRead = row.refuseRead;
    port.corrupt = row.corrupt;
    const Fx2EepromResult result = WriteFx2Eeprom(Image(200), port);
    EXPECT_EQ(result, row.expected);
    EXPECT_EQ(Fx2EepromResultText(result), row.text);
    if (row.refuseWrite != 0 || row.expected.address != 0) {
        EXPECT_NE(port.memory[0], 0xC2);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Fx2EepromWriterFails,
    testing::Values(
        FailureCase{"clearing_refused",
                    1,
                    0,
                    {},
                    {Fx2EepromFailure::kWriteRefused, 0, 0, 0},
                    "the board refused the write at EEPROM address 0000"},
        FailureCase{"second_piece_refused",
                    3,
                    0,
                    {},
                    {Fx2EepromFailure::kWriteRefused, 32, 0, 0},
                    "the board refused the write at EEPROM address 0020"},
        FailureCase{"read_refused",
                    0,
                    2,
                    {},
                    {Fx2EepromFailure::kReadBackFailed, 65, 0, 0},
                    "the board refused the read at EEPROM address 0041"},
        FailureCase{"a_byte_differs",
                    0,
                    0,
                    {{0x0093, 0x00}},
                    {Fx2EepromFailure::kReadBackDiffers, 0x0093, 0x88, 0x00},
                    "the read-back differs at EEPROM address 0093: written 88, read 00"},
        FailureCase{"byte_zero_differs",
                    0,
                    0,
                    {{0x0000, 0x42}},
                    {Fx2EepromFailure::kReadBackDiffers, 0x0000, 0xC2, 0x42},
                    "the read-back differs at EEPROM address 0000: written C2, read 42"}),
    RowName<FailureCase>);

TEST(Fx2EepromWriter, RefusesAnImageLargerThanTheEeprom) {
    RecordingPort port;
    EXPECT_EQ(WriteFx2Eeprom(Bytes(kFx2EepromBytes + 1, 0xC2), port).failure,
              Fx2EepromFailure::kTooLarge);
    EXPECT_TRUE(port.writes.empty());
}

TEST(Fx2SerialSlot, ThePatchFillsTheSlotWhereverItsBytesLie) {
    std::string error;
    const Bytes image = Image();
    EXPECT_EQ(Fx2SerialOf(image, kSlot), "old");
    const auto patched = PatchFx2Serial(image, kSlot, "AB-12345", error);
    EXPECT_FALSE(patched) << "8 characters leave no room for the zero";
    const auto seven = PatchFx2Serial(image, kSlot, "AB-1234", error);
    ASSERT_TRUE(seven) << error;
    EXPECT_EQ(Fx2SerialOf(*seven, kSlot), "AB-1234");
    EXPECT_EQ(seven->size(), image.size());
    const auto shorter = PatchFx2Serial(*seven, kSlot, "Z", error);
    ASSERT_TRUE(shorter);
    EXPECT_EQ(Fx2SerialOf(*shorter, kSlot), "Z") << "the old serial's tail is cleared";
    for (const char* bad : {"", "caf\xC3\xA9", "tab\there"}) {
        EXPECT_FALSE(PatchFx2Serial(image, kSlot, bad, error)) << bad;
        EXPECT_EQ(error, "the serial number must be 1 to 7 printable ASCII characters");
    }
    EXPECT_FALSE(PatchFx2Serial(image, {0x2000, 8}, "X", error));
    EXPECT_EQ(error, "the image holds no serial number slot");
    Bytes notC2 = image;
    notC2[0] = 0xC0;
    EXPECT_FALSE(PatchFx2Serial(notC2, kSlot, "X", error));
    EXPECT_EQ(error, "not a C2 boot image (the first byte is not C2)");
}

TEST(Fx2C2Image, LengthEndsWithTheEndRecord) {
    std::string error;
    Bytes image = Image(10);
    const std::size_t length = image.size();
    image.resize(kFx2EepromBytes, 0xFF);
    EXPECT_EQ(Fx2C2ImageLength(image, error), length);
    image.resize(length - 5);
    EXPECT_FALSE(Fx2C2ImageLength(image, error));
    EXPECT_EQ(error, "the image has no end record");
}

// --- The built-in image through the firmware and the 24LC128 model. ---

class BuiltInImage : public testing::Test {
protected:
    void SetUp() override {
        if (EmbeddedFx2EepromImage().empty()) {
            GTEST_SKIP() << "built without SDCC: no EEPROM image in the program";
        }
    }

    static Bytes Patched(const char* serial) {
        std::string error;
        const auto image =
            PatchFx2Serial(EmbeddedFx2EepromImage(), FirmwareSerialSlot(), serial, error);
        EXPECT_TRUE(image) << error;
        return image.value_or(Bytes{});
    }

    // Writes `image` through the firmware on `board`; the EEPROM's bytes afterwards.
    static Fx2EepromResult Write(Fx2Board& board, const Bytes& image) {
        SimChannel channel(board);
        const DeviceHandle handle = channel.OpenDevice("Ezusb-0");
        ChannelEepromPort port(channel, handle);
        const Fx2EepromResult result = WriteFx2Eeprom(image, port);
        channel.CloseDevice(handle);
        return result;
    }

    static Fx2EepromSettings Holding(const Fx2Board& board) {
        const auto contents = board.Eeprom().Contents();
        Fx2EepromSettings settings;
        settings.bootImage = Bytes(contents.begin(), contents.end());
        return settings;
    }

    static std::string Serial(Fx2Board& board) {
        Bytes buffer(255);
        std::uint32_t got = 0;
        if (!board.ControlTransfer({0x80, 6, 0x0303, 0x0409, 255}, buffer, got)) {
            return "(refused)";
        }
        std::string text;
        for (std::uint32_t i = 2; i + 1 < got; i += 2) {
            text.push_back(static_cast<char>(buffer[i]));
        }
        return text;
    }

    static std::uint32_t Ids(std::span<const std::uint8_t> device) {
        return static_cast<std::uint32_t>((device[9] << 24) | (device[8] << 16) |
                                          (device[11] << 8) | device[10]);
    }
};

// On both EEPROMs the board guide allows: the 24LC64's 32-byte pages wrap where the 24LC128's
// do not.
struct EepromCase {
    const char* name;
    EepromPart part;
};

class BuiltInImageOnEachEeprom : public BuiltInImage,
                                 public testing::WithParamInterface<EepromCase> {};

TEST_P(BuiltInImageOnEachEeprom, RoundTripsThroughTheEepromAndBootsWithItsIdsAndSerial) {
    const Bytes image = Patched("AVL-2026-0017");
    Fx2EepromSettings blank;
    blank.part = GetParam().part;
    Fx2Board board({}, blank);
    ASSERT_EQ(Write(board, image), Fx2EepromResult{}) << "written, read back, compared";
    const auto held = board.Eeprom().Contents();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), held.begin()));
    EXPECT_EQ(board.Eeprom().WrappedBytes(), 0u) << "no piece crossed a page";
    EXPECT_EQ(board.Eeprom().PageWrites(), Fx2EepromPieces(1, image.size()).size() + 2);
    EXPECT_GT(board.Eeprom().BusyRefusals(), 0u) << "the firmware ACK-polled every page";
    EXPECT_EQ(board.Complaints(), 0u);

    SimChannel reader(board);
    const DeviceHandle handle = reader.OpenDevice("Ezusb-0");
    ChannelEepromPort port(reader, handle);
    Bytes contents;
    ASSERT_EQ(ReadFx2Eeprom(port, contents), Fx2EepromResult{});
    std::string error;
    ASSERT_EQ(Fx2C2ImageLength(contents, error), image.size()) << error;
    EXPECT_TRUE(std::equal(image.begin(), image.end(), contents.begin()));

    Fx2EepromSettings holding = Holding(board);
    holding.part = GetParam().part;
    Fx2Board booted({}, holding);
    ASSERT_TRUE(booted.FirmwareRunning());
    const std::uint32_t header = static_cast<std::uint32_t>((image[2] << 24) | (image[1] << 16) |
                                                            (image[4] << 8) | image[3]);
    EXPECT_EQ(Ids(booted.DeviceDescriptor()), header) << "the IDs of the image's header";
    EXPECT_EQ(Serial(booted), "AVL-2026-0017");
    EXPECT_EQ(booted.Complaints(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Fx2Board, BuiltInImageOnEachEeprom,
                         testing::Values(EepromCase{"eeprom_24lc64", k24lc64},
                                         EepromCase{"eeprom_24lc128", k24lc128}),
                         RowName<EepromCase>);

// Unplugged at transfers of the write in turn: before anything is written the old image still
// boots; from the clearing of byte 0 until the new byte 0 is in, the board boots as a boot ROM;
// once it is in (only its read-back lost), the new image boots.
TEST_F(BuiltInImage, AnInterruptedWriteLeavesABoardThatBootsAsABootRom) {
    const Bytes image = Patched("NEW");
    Fx2Board whole;
    ASSERT_EQ(Write(whole, image), Fx2EepromResult{});
    const std::uint32_t transfers = whole.Counts().vendorRequests;
    for (std::uint32_t n = 1; n <= transfers; n += (n < 8 || n + 8 > transfers) ? 1 : 37) {
        SCOPED_TRACE("unplugged at transfer " + std::to_string(n) + " of " +
                     std::to_string(transfers));
        VirtualBoardSettings settings;
        settings.faults.unplugAtTransfer = n;
        Fx2EepromSettings olderImage;
        olderImage.bootImage = Patched("OLD");  // the board held a working image before
        Fx2Board board(settings, olderImage);
        ASSERT_TRUE(board.FirmwareRunning());
        EXPECT_NE(Write(board, image).failure, Fx2EepromFailure::kNone);
        Fx2Board replugged({}, Holding(board));
        if (n == 1 || n == transfers) {
            ASSERT_TRUE(replugged.FirmwareRunning());
            EXPECT_EQ(Serial(replugged), n == 1 ? "OLD" : "NEW");
        } else {
            EXPECT_FALSE(replugged.FirmwareRunning());
            EXPECT_EQ(Ids(replugged.DeviceDescriptor()), 0x04B48613u);
        }
    }
}

}  // namespace

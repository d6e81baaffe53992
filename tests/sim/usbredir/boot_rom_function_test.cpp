// The blank FX2 that averlin-board-peer presents: what its boot ROM's USB core answers on its
// own, and when a released CPU re-enumerates.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "sim/usbredir/boot_rom_function.h"
#include "sim/usbredir/fx2_default_descriptors.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint8_t kVendorOut = 0x40;
constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kLoad = 0xA0;
constexpr std::uint16_t kCpucs = 0xE600;

// A device that stands for the firmware's board; it only has to exist.
class Successor final : public UsbFunction {
public:
    UsbPresentation Presentation() const override { return {}; }
    bool Control(const SetupPacket&, std::span<std::uint8_t>, std::uint32_t&) override {
        return false;
    }
    bool HasEndpoint(std::uint8_t) const override { return false; }
    bool BulkOut(std::uint8_t, std::span<const std::uint8_t>) override { return false; }
    bool BulkIn(std::uint8_t, std::span<std::uint8_t>, std::uint32_t&) override { return false; }
};

// Two records, one in code RAM and one in data RAM; 0xFF where RAM may hold it by chance.
std::vector<RamRecord> Firmware() {
    return {{0x0000, {0x02, 0x00, 0xFF}}, {0xE000, {0xAA, 0x55}}};
}

struct Rom {
    int started = 0;
    std::ostringstream log;
    BootRomFunction rom{Firmware(),
                        [this] {
                            ++started;
                            return std::make_unique<Successor>();
                        },
                        &log};

    bool Out(std::uint8_t type, std::uint8_t request, std::uint16_t value, Bytes data) {
        std::uint32_t n = 0;
        return rom.Control({type, request, value, 0, static_cast<std::uint16_t>(data.size())}, data,
                           n) &&
               n == data.size();
    }
    std::optional<Bytes> In(std::uint8_t type, std::uint8_t request, std::uint16_t value,
                            std::uint16_t length) {
        Bytes data(length);
        std::uint32_t n = 0;
        if (!rom.Control({type, request, value, 0, length}, data, n)) {
            return std::nullopt;
        }
        data.resize(n);
        return data;
    }
    bool Load(std::uint16_t address, Bytes data) {
        return Out(kVendorOut, kLoad, address, std::move(data));
    }
};

TEST(BootRom, PresentsTheFx2DefaultDevice) {
    Rom r;
    const auto device = r.In(0x80, 6, 0x0100, 18);
    ASSERT_TRUE(device);
    EXPECT_EQ(*device, (Bytes{18, 1, 0x00, 0x02, 0xFF, 0xFF, 0xFF, 64, 0xB4, 0x04, 0x13, 0x86, 0x01,
                              0xA0, 0, 0, 0, 1}));
    // Both speeds' configurations: 171 bytes, settings 0 to 3, setting 0 without endpoints;
    // every bulk endpoint 512 at high speed, 64 at full speed.
    for (const int type : {2, 7}) {
        SCOPED_TRACE(type);
        const auto c = r.In(0x80, 6, static_cast<std::uint16_t>(type << 8), 255);
        ASSERT_TRUE(c);
        ASSERT_EQ(c->size(), 171u);
        EXPECT_EQ((*c)[1], type);
        EXPECT_EQ((*c)[2] | (*c)[3] << 8, 171);
        std::vector<std::pair<int, int>> settings;
        for (std::size_t at = 0; at < c->size(); at += (*c)[at]) {
            if ((*c)[at + 1] == 4) {
                settings.emplace_back((*c)[at + 3], (*c)[at + 4]);
            } else if ((*c)[at + 1] == 5 && ((*c)[at + 3] & 3) == 2) {
                EXPECT_EQ((*c)[at + 4] | (*c)[at + 5] << 8, type == 2 ? 512 : 64)
                    << "endpoint " << int((*c)[at + 2]);
            }
        }
        EXPECT_EQ(settings, (std::vector<std::pair<int, int>>{{0, 0}, {1, 6}, {2, 6}, {3, 6}}));
    }
    EXPECT_EQ(r.In(0x80, 6, 0x0600, 10)->size(), 10u);  // device qualifier
    EXPECT_FALSE(r.In(0x80, 6, 0x0300, 255));           // no strings, not even the languages
    EXPECT_FALSE(r.In(0x80, 6, 0x0F00, 5));             // no BOS
    EXPECT_FALSE(r.In(0x80, 6, 0x0101, 18));            // one device, one configuration
    EXPECT_FALSE(r.In(0x80, 6, 0x0201, 255));
    const UsbPresentation p = r.rom.Presentation();
    EXPECT_EQ(p.vendorId, 0x04B4);
    EXPECT_EQ(p.productId, 0x8613);
    EXPECT_TRUE(p.endpoints.empty());
}

TEST(BootRom, LoadRequestReachesCodeRamDataRamAndCpucsOnly) {
    Rom r;
    EXPECT_TRUE(r.Load(0x3FFE, {1, 2}));
    EXPECT_EQ(r.In(kVendorIn, kLoad, 0x3FFE, 2), (Bytes{1, 2}));
    EXPECT_TRUE(r.Load(0xE1FF, {9}));
    EXPECT_EQ(r.In(kVendorIn, kLoad, 0xE1FF, 1), (Bytes{9}));
    EXPECT_EQ(r.In(kVendorIn, kLoad, kCpucs, 1), (Bytes{1}));  // held from power-on
    struct Refused {
        const char* what;
        std::uint16_t address;
        std::size_t length;
    };
    for (const Refused& c :
         {Refused{"across the end of code RAM", 0x3FFF, 2},
          Refused{"across the end of data RAM", 0xE1FF, 2}, Refused{"between the RAMs", 0x4000, 1},
          Refused{"the registers beside CPUCS", 0xE601, 1},
          Refused{"CPUCS with more than its byte", kCpucs, 2}}) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(r.Load(c.address, Bytes(c.length, 0)));
        EXPECT_FALSE(r.In(kVendorIn, kLoad, c.address, static_cast<std::uint16_t>(c.length)));
    }
    // Another vendor request would need a running firmware; the board's own requests too.
    EXPECT_FALSE(r.Out(kVendorOut, 0x02, 0, {}));
    EXPECT_FALSE(r.In(kVendorIn, 0x03, 0, 2));
}

TEST(BootRom, ReleasedCpuReEnumeratesOnlyOnTheFirmware) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::uint16_t, Bytes>> writes;
        bool comesBack;
    };
    const Case cases[] = {
        {"the_whole_image", {{0x0000, {0x02, 0x00, 0xFF}}, {0xE000, {0xAA, 0x55}}}, true},
        {"more_than_the_image", {{0x0000, {0x02, 0x00, 0xFF, 0x77}}, {0xE000, {0xAA, 0x55}}}, true},
        {"one_byte_differs", {{0x0000, {0x02, 0x00, 0xFE}}, {0xE000, {0xAA, 0x55}}}, false},
        {"data_ram_missing", {{0x0000, {0x02, 0x00, 0xFF}}}, false},
        // Power-on RAM is not the image, whatever it may hold by chance.
        {"one_byte_never_written", {{0x0000, {0x02, 0x00}}, {0xE000, {0xAA, 0x55}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rom r;
        for (const auto& [address, bytes] : c.writes) {
            ASSERT_TRUE(r.Load(address, bytes));
        }
        EXPECT_FALSE(r.rom.TakeSuccessor());  // nothing while the CPU is held
        ASSERT_TRUE(r.Load(kCpucs, {0x00}));
        EXPECT_FALSE(r.rom.CpuHeld());
        EXPECT_EQ(r.started, c.comesBack ? 1 : 0);
        EXPECT_EQ(r.rom.TakeSuccessor() != nullptr, c.comesBack);
        EXPECT_FALSE(r.rom.TakeSuccessor());  // handed over once
        EXPECT_NE(r.log.str().find(c.comesBack ? "the RAM holds the firmware (5 bytes)"
                                               : "stays the boot ROM"),
                  std::string::npos)
            << r.log.str();
    }
}

TEST(BootRom, OnlyAReleaseStartsTheCpu) {
    Rom r;
    ASSERT_TRUE(r.Load(0x0000, {0x02, 0x00, 0xFF}));
    ASSERT_TRUE(r.Load(0xE000, {0xAA, 0x55}));
    ASSERT_TRUE(r.Load(kCpucs, {0x01}));  // held again: still nothing runs
    EXPECT_EQ(r.started, 0);
    ASSERT_TRUE(r.Load(kCpucs, {0x00}));
    ASSERT_TRUE(r.Load(kCpucs, {0x00}));  // already running: no second start
    EXPECT_EQ(r.started, 1);
    EXPECT_EQ(r.In(kVendorIn, kLoad, kCpucs, 1), (Bytes{0}));
}

TEST(BootRom, StandardRequestsOfTheCore) {
    Rom r;
    EXPECT_EQ(r.In(0x80, 8, 0, 1), (Bytes{0}));
    EXPECT_FALSE(r.In(0x81, 10, 0, 1));  // no interface before a configuration
    EXPECT_TRUE(r.Out(0x00, 9, 1, {}));
    EXPECT_EQ(r.In(0x80, 8, 0, 1), (Bytes{1}));
    EXPECT_EQ(r.In(0x81, 10, 0, 1), (Bytes{0}));
    EXPECT_TRUE(r.Out(0x01, 11, 0, {}));
    EXPECT_FALSE(r.Out(0x01, 11, 1, {}));  // the settings with endpoints are not modelled
    EXPECT_FALSE(r.Out(0x00, 9, 2, {}));
    EXPECT_EQ(r.In(0x80, 0, 0, 2), (Bytes{0, 0}));
    r.rom.BusReset();
    EXPECT_EQ(r.In(0x80, 8, 0, 1), (Bytes{0}));
}

}  // namespace

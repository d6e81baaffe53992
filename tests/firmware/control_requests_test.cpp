// The firmware's logic built for the host, on plain registers with a USB core played by the test:
// the control requests as a host meets them. The vendor requests must answer exactly as the
// instant virtual board does; the standard requests must give a USB host what it needs.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "plain_fx2.h"
#include "sim/instant/virtual_board.h"
#include "usb_identity.h"

namespace {

constexpr std::uint8_t kVendorIn = 0xC0;
constexpr std::uint8_t kVendorOut = 0x40;

PlainFx2::Result OnInstantBoard(VirtualBoard& board, const SetupPacket& setup,
                                const std::vector<std::uint8_t>& outData) {
    std::vector<std::uint8_t> data(std::max<std::size_t>(setup.wLength, outData.size()) + 1, 0);
    std::copy(outData.begin(), outData.end(), data.begin());
    std::uint32_t transferred = 0;
    PlainFx2::Result result;
    result.acknowledged = board.ControlTransfer(setup, data, transferred);
    if (result.acknowledged && (setup.bmRequestType & 0x80) != 0) {
        result.in.assign(data.begin(), data.begin() + transferred);
    }
    return result;
}

std::vector<std::uint8_t> Ramp(std::size_t length) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(0x40 + i);
    }
    return bytes;
}

struct Case {
    SetupPacket setup;
    std::vector<std::uint8_t> outData;
};

// In this order on one board: state carries over (the mode word, the ports' values, the slots).
// Port 5 is read only while the instant board's GPIF is idle.
const std::vector<Case>& VendorCases() {
    static const std::vector<Case> cases = {
        {{kVendorIn, 0x03, 0, 5, 2}, {}},       // done flag before anything ran
        {{kVendorIn, 0x03, 0, 0, 2}, {}},       // port 0 before any write
        {{kVendorIn, 0x00, 0x8955, 0, 2}, {}},  // the start-up's mode word
        {{kVendorIn, 0x00, 0xDFFF, 0, 2}, {}},
        {{kVendorIn, 0x00, 0x8955, 0, 1}, {}},  // wrong length
        {{kVendorIn, 0x00, 0x8955, 0, 3}, {}},
        {{kVendorOut, 0x00, 0x8955, 0, 2}, {0, 0}},  // wrong direction
        {{0xC1, 0x00, 0x8955, 0, 2}, {}},            // to the interface
        {{0xA0, 0x00, 0x8955, 0, 2}, {}},            // a class request
        {{kVendorIn, 0x02, 0x0C, 0, 2}, {}},
        {{kVendorIn, 0x02, 0x0F, 0, 2}, {}},
        {{kVendorIn, 0x02, 0x1234, 3, 2}, {}},  // value's high byte dropped
        {{kVendorIn, 0x02, 0x77, 8, 2}, {}},    // port 8 is port 0
        {{kVendorIn, 0x02, 0x3E, 5, 2}, {}},    // the GPIF idle setting
        {{kVendorIn, 0x02, 0x99, 0x0107, 2}, {}},
        {{kVendorIn, 0x02, 0x08, 0, 0}, {}},  // no data stage: stalled
        {{kVendorIn, 0x03, 0, 0, 2}, {}},
        {{kVendorIn, 0x03, 0, 3, 2}, {}},
        {{kVendorIn, 0x03, 0, 5, 2}, {}},  // done flag, not the 0x3E written
        {{kVendorIn, 0x03, 0, 7, 2}, {}},
        {{kVendorIn, 0x03, 0, 0x0D, 2}, {}},
        {{kVendorOut, 0x05, 0, 1, 32}, Ramp(32)},
        {{kVendorOut, 0x05, 0, 6, 32}, Ramp(32)},  // slot 6 is slot 2
        {{kVendorOut, 0x05, 0, 1, 31}, Ramp(31)},  // short data stage
        {{kVendorIn, 0x05, 0, 1, 32}, {}},         // wrong direction
        {{kVendorIn, 0x07, 0, 0, 2}, {}},
        {{kVendorIn, 0x07, 0, 0, 0}, {}},
        {{kVendorIn, 0x08, 0, 0, 0}, {}},
        {{kVendorIn, 0x08, 0x1234, 0x1F, 0}, {}},
        {{kVendorIn, 0x08, 0, 0, 2}, {}},  // a data stage: stalled
        {{kVendorIn, 0x07, 0, 0, 2}, {}},
        {{kVendorIn, 0x10, 0, 0, 2}, {}},  // no words
        {{kVendorIn, 0x12, 0, 0, 2}, {}},
        {{kVendorIn, 0x11, 12, 0, 2}, {}},  // kinds without a FIFO
        {{kVendorIn, 0x13, 12, 0, 2}, {}},
        {{kVendorIn, 0x14, 12, 0, 2}, {}},
        {{kVendorIn, 0x10, 5, 0, 0}, {}},
        {{kVendorIn, 0x10, 5, 0, 2}, {}},
        {{kVendorIn, 0x07, 0, 0, 2}, {}},
        {{kVendorIn, 0x12, 12, 0, 2}, {}},
        {{kVendorIn, 0x07, 0, 0, 2}, {}},
        {{kVendorIn, 0x03, 0, 5, 2}, {}},  // done again after the stop
        {{kVendorIn, 0x01, 0, 0, 2}, {}},  // numbers the board does not know
        {{kVendorIn, 0x04, 0, 0, 2}, {}},
        {{kVendorIn, 0x06, 0, 0, 2}, {}},
        {{kVendorIn, 0x09, 0, 0, 2}, {}},
        {{kVendorIn, 0xA0, 0, 0, 2}, {}},
        {{kVendorOut, 0xFF, 0, 0, 0}, {}},
    };
    return cases;
}

TEST(FirmwareVendorRequests, AnswerAndStallAsTheInstantBoard) {
    PlainFx2 fx2;
    VirtualBoard board;
    for (const Case& c : VendorCases()) {
        const auto expected = OnInstantBoard(board, c.setup, c.outData);
        const auto actual = fx2.Control(c.setup, c.outData);
        EXPECT_EQ(actual, expected) << "type " << int{c.setup.bmRequestType} << " request "
                                    << int{c.setup.bRequest} << " value " << c.setup.wValue
                                    << " index " << c.setup.wIndex << " length " << c.setup.wLength;
    }
    EXPECT_EQ(averlin_firmware.mode_word, board.OperatingMode());
    for (int port = 0; port < 8; ++port) {
        EXPECT_EQ(averlin_firmware.ports[port], board.PioPort(port)) << "port " << port;
    }
    for (std::size_t slot = 0; slot < 4; ++slot) {
        const auto loaded = board.Waveform(static_cast<int>(slot));
        for (std::size_t i = 0; i < loaded.size(); ++i) {
            EXPECT_EQ(fx2.Xdata(static_cast<std::uint16_t>(WAVEDATA + 32 * slot + i)), loaded[i])
                << "slot " << slot << " byte " << i;
        }
    }
}

TEST(FirmwareVendorRequests, PortWritesReachThePinsAndTheGpifIdleLevels) {
    PlainFx2 fx2;
    fx2.Control({kVendorIn, 0x02, 0x06, 0, 2});
    EXPECT_EQ(fx2.Sfr(FX2_SFR_IOA), 0x06);
    fx2.Control({kVendorIn, 0x02, 0xFF, 5, 2});
    EXPECT_EQ(fx2.Xdata(GPIFIDLECTL), 0x3F);  // CTL0-CTL5 only
    fx2.Control({kVendorIn, 0x00, 0x0100, 0, 2});
    EXPECT_EQ(fx2.Xdata(IFCONFIG), IFCONFIG_IFCLKSRC | IFCONFIG_ASYNC | IFCONFIG_IFCFG_GPIF);
    fx2.Control({kVendorIn, 0x00, 0x8955, 0, 2});
    EXPECT_EQ(fx2.Xdata(IFCONFIG), 0xCA);
}

TEST(FirmwareSetUp, KeepsTheChipUnpoweredWhilePortATakesOver) {
    PlainFx2 fx2;
    const auto& writes = fx2.SfrWrites();
    std::size_t firstIoa = writes.size();
    std::size_t firstOea = writes.size();
    for (std::size_t i = writes.size(); i-- > 0;) {
        if (writes[i].first == FX2_SFR_IOA) {
            firstIoa = i;
        } else if (writes[i].first == FX2_SFR_OEA) {
            firstOea = i;
        }
    }
    ASSERT_LT(firstIoa, writes.size());
    ASSERT_LT(firstOea, writes.size());
    EXPECT_LT(firstIoa, firstOea) << "port A drives before its latch says power off";
    EXPECT_EQ(writes[firstIoa].second & AVERLIN_PORT0_POWER_OFF, AVERLIN_PORT0_POWER_OFF);
    EXPECT_EQ(fx2.Sfr(FX2_SFR_OEA),
              AVERLIN_PORT0_POWER_OFF | AVERLIN_PORT0_RESET | AVERLIN_PORT0_HOLD_SEND);
}

std::vector<std::uint8_t> Descriptor(PlainFx2& fx2, std::uint8_t type, std::uint8_t index,
                                     std::uint16_t length = 255) {
    const auto result =
        fx2.Control({0x80, 6, static_cast<std::uint16_t>((type << 8) | index), 0, length});
    return result.acknowledged ? result.in : std::vector<std::uint8_t>{};
}

std::string AsciiOfString(const std::vector<std::uint8_t>& descriptor) {
    std::string text;
    for (std::size_t i = 2; i + 1 < descriptor.size(); i += 2) {
        text += static_cast<char>(descriptor[i]);
    }
    return text;
}

TEST(FirmwareDescriptors, DeviceQualifierAndStrings) {
    PlainFx2 fx2;
    const auto device = Descriptor(fx2, 1, 0);
    ASSERT_EQ(device.size(), 18u);
    EXPECT_EQ(device[0], 18);
    EXPECT_EQ(device[1], 1);
    EXPECT_EQ(device[2] | device[3] << 8, 0x0201);
    EXPECT_EQ(device[7], 64);
    EXPECT_EQ(device[8] | device[9] << 8, AVERLIN_USB_VENDOR_ID);
    EXPECT_EQ(device[10] | device[11] << 8, AVERLIN_USB_PRODUCT_ID);
    EXPECT_EQ(device[17], 1);
    EXPECT_EQ(Descriptor(fx2, 1, 0, 8).size(), 8u);  // the host's first, short request

    const auto qualifier = Descriptor(fx2, 6, 0);
    ASSERT_EQ(qualifier.size(), 10u);
    EXPECT_EQ(qualifier[1], 6);
    EXPECT_EQ(qualifier[8], 1);

    EXPECT_EQ(Descriptor(fx2, 3, 0), (std::vector<std::uint8_t>{4, 3, 0x09, 0x04}));
    const auto maker = Descriptor(fx2, 3, device[14]);
    ASSERT_FALSE(maker.empty());
    EXPECT_EQ(maker[0], maker.size());
    EXPECT_EQ(AsciiOfString(maker), "Averlin");
    EXPECT_EQ(AsciiOfString(Descriptor(fx2, 3, device[15])), "Averlin FX2LP programmer");
    EXPECT_EQ(AsciiOfString(Descriptor(fx2, 3, device[16])), AVERLIN_USB_SERIAL);
    EXPECT_FALSE(fx2.Control({0x80, 6, 0x0304, 0, 255}).acknowledged);  // no string 4
    EXPECT_FALSE(fx2.Control({0x80, 6, 0x0900, 0, 255}).acknowledged);  // no such type
}

struct Endpoint {
    std::uint8_t address;
    std::uint8_t type;  // 2 bulk, 3 interrupt
    std::uint16_t packet;
    std::uint8_t interval;

    bool operator==(const Endpoint&) const = default;
};

std::vector<Endpoint> EndpointsOf(const std::vector<std::uint8_t>& configuration) {
    std::vector<Endpoint> endpoints;
    for (std::size_t at = 0; at + 1 < configuration.size() && configuration[at] != 0;
         at += configuration[at]) {
        if (configuration[at + 1] == 5) {
            endpoints.push_back(
                {configuration[at + 2], configuration[at + 3],
                 static_cast<std::uint16_t>(configuration[at + 4] | configuration[at + 5] << 8),
                 configuration[at + 6]});
        }
    }
    return endpoints;
}

// EP1's buffers hold 64 bytes: it is an interrupt endpoint of 64-byte packets at both speeds,
// polled every 8 ms (8 frames; 2^(7-1) microframes). Bulk endpoints have 512-byte packets at high
// speed (USB 2.0, 5.8.3).
TEST(FirmwareDescriptors, ConfigurationsForBothSpeedsNumberThePipesAsTheHost) {
    struct SpeedCase {
        bool highSpeed;
        std::uint8_t type;
        bool describesHighSpeed;
    };
    const SpeedCase cases[] = {
        {false, 2, false}, {false, 7, true}, {true, 2, true}, {true, 7, false}};
    for (const SpeedCase& c : cases) {
        PlainFx2 fx2;
        fx2.SetHighSpeed(c.highSpeed);
        const auto configuration = Descriptor(fx2, c.type, 0);
        SCOPED_TRACE(std::string(c.highSpeed ? "high" : "full") + " speed, type " +
                     std::to_string(c.type));
        ASSERT_EQ(configuration.size(), 46u);
        EXPECT_EQ(configuration[1], c.type);
        EXPECT_EQ(configuration[2] | configuration[3] << 8, 46);
        EXPECT_EQ(configuration[9 + 5], 0xFF);  // vendor interface
        const std::uint16_t bulk = c.describesHighSpeed ? 512 : 64;
        const std::uint8_t interval = c.describesHighSpeed ? 7 : 8;
        const std::vector<Endpoint> expected = {{0x01, 3, 64, interval},
                                                {0x81, 3, 64, interval},
                                                {0x02, 2, bulk, 0},
                                                {0x86, 2, bulk, 0}};
        EXPECT_EQ(EndpointsOf(configuration), expected) << "in the host's pipe order";
        EXPECT_EQ(Descriptor(fx2, c.type, 0, 9).size(), 9u);
        EXPECT_FALSE(fx2.Control({0x80, 6, static_cast<std::uint16_t>(c.type << 8 | 1), 0, 255})
                         .acknowledged);
    }
}

TEST(FirmwareStandardRequests, ConfigurationInterfaceStatusAndHalt) {
    PlainFx2 fx2;
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(fx2.Control({0x80, 0, 0, 0, 2}), (PlainFx2::Result{true, Bytes{0, 0}}));
    EXPECT_EQ(fx2.Control({0x80, 8, 0, 0, 1}), (PlainFx2::Result{true, Bytes{0}}));
    EXPECT_FALSE(fx2.Control({0x81, 10, 0, 0, 1}).acknowledged);  // not configured yet
    EXPECT_FALSE(fx2.Control({0x00, 9, 2, 0, 0}).acknowledged);   // no configuration 2
    EXPECT_TRUE(fx2.Control({0x00, 9, 1, 0, 0}).acknowledged);
    EXPECT_EQ(fx2.Control({0x80, 8, 0, 0, 1}), (PlainFx2::Result{true, Bytes{1}}));
    EXPECT_EQ(fx2.Control({0x81, 10, 0, 0, 1}), (PlainFx2::Result{true, Bytes{0}}));
    EXPECT_EQ(fx2.Control({0x81, 0, 0, 0, 2}), (PlainFx2::Result{true, Bytes{0, 0}}));
    EXPECT_TRUE(fx2.Control({0x01, 11, 0, 0, 0}).acknowledged);
    EXPECT_FALSE(fx2.Control({0x01, 11, 1, 0, 0}).acknowledged);  // one alternate setting
    EXPECT_FALSE(fx2.Control({0x01, 11, 0, 1, 0}).acknowledged);  // one interface

    EXPECT_TRUE(fx2.Control({0x02, 3, 0, 0x86, 0}).acknowledged);  // halt EP6 IN
    EXPECT_EQ(fx2.Xdata(EP6CS) & EPCS_STALL, EPCS_STALL);
    EXPECT_EQ(fx2.Control({0x82, 0, 0, 0x86, 2}), (PlainFx2::Result{true, Bytes{1, 0}}));
    const std::size_t before = fx2.Writes().size();
    EXPECT_TRUE(fx2.Control({0x02, 1, 0, 0x86, 0}).acknowledged);
    EXPECT_EQ(fx2.Xdata(EP6CS) & EPCS_STALL, 0);
    EXPECT_EQ(fx2.Control({0x82, 0, 0, 0x86, 2}), (PlainFx2::Result{true, Bytes{0, 0}}));
    std::vector<std::uint8_t> toggles;
    for (std::size_t i = before; i < fx2.Writes().size(); ++i) {
        if (fx2.Writes()[i].first == TOGCTL) {
            toggles.push_back(fx2.Writes()[i].second);
        }
    }
    EXPECT_EQ(toggles, (Bytes{0x16, 0x36})) << "EP6 IN selected, then its toggle reset";
    EXPECT_TRUE(fx2.Control({0x02, 1, 0, 0x02, 0}).acknowledged);   // EP2 OUT
    EXPECT_FALSE(fx2.Control({0x02, 1, 0, 0x00, 0}).acknowledged);  // EP0 has no halt to clear
    EXPECT_FALSE(fx2.Control({0x02, 1, 0, 0x04, 0}).acknowledged);  // no EP4
    EXPECT_FALSE(fx2.Control({0x82, 0, 0, 0x88, 2}).acknowledged);
    EXPECT_FALSE(fx2.Control({0x00, 1, 1, 0, 0}).acknowledged);  // no remote wake-up
    EXPECT_FALSE(fx2.Control({0x80, 0x33, 0, 0, 0}).acknowledged);

    fx2.BusReset();
    EXPECT_EQ(fx2.Control({0x80, 8, 0, 0, 1}), (PlainFx2::Result{true, Bytes{0}}));
}

// The writes since the index `from` of the board's log, in program order, the USB core's cells
// left out; an SFR's address is below 0x100.
std::vector<std::pair<std::uint16_t, std::uint8_t>> WritesSince(const PlainFx2& fx2,
                                                                std::size_t from) {
    std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
    for (std::size_t i = from; i < fx2.AllWrites().size(); ++i) {
        const auto address = fx2.AllWrites()[i].first;
        const bool usbCore = address == USBIRQ || address == EP0BCH || address == EP0BCL ||
                             address == EP0CS || (address >= EP0BUF && address < EP0BUF + 64);
        if (!usbCore) {
            writes.push_back(fx2.AllWrites()[i]);
        }
    }
    return writes;
}

TEST(FirmwareGpif, TriggersWriteTheCountTheReadPacketAndTheTrigger) {
    using Writes = std::vector<std::pair<std::uint16_t, std::uint8_t>>;
    struct TriggerCase {
        const char* name;
        bool highSpeed;
        std::uint8_t request;
        std::uint16_t value;
        std::uint16_t index;
        Writes expected;  // after the trigger request and one more poll
    };
    const std::uint16_t trig = FX2_SFR_GPIFTRIG;
    const TriggerCase cases[] = {
        {"send of 220 words",
         true,
         0x10,
         220,
         0,
         {{GPIFTCB3, 0}, {GPIFTCB2, 0}, {GPIFTCB1, 0}, {GPIFTCB0, 220}, {trig, 0x00}}},
        {"read of 12 words",
         true,
         0x12,
         12,
         0,
         {{GPIFTCB3, 0},
          {GPIFTCB2, 0},
          {GPIFTCB1, 0},
          {GPIFTCB0, 12},
          {EP6AUTOINLENH, 0},
          {EP6AUTOINLENL, 24},
          {trig, 0x06}}},
        {"read of 65536 + 300 words, high speed: 512-byte packets, a short one last",
         true,
         0x12,
         300,
         1,
         {{GPIFTCB3, 0},
          {GPIFTCB2, 1},
          {GPIFTCB1, 0x01},
          {GPIFTCB0, 0x2C},
          {EP6AUTOINLENH, 0x02},
          {EP6AUTOINLENL, 0x00},
          {trig, 0x06},
          {INPKTEND, 0x06}}},
        {"read of 64 words, full speed: two whole packets",
         false,
         0x12,
         64,
         0,
         {{GPIFTCB3, 0},
          {GPIFTCB2, 0},
          {GPIFTCB1, 0},
          {GPIFTCB0, 64},
          {EP6AUTOINLENH, 0},
          {EP6AUTOINLENL, 64},
          {trig, 0x06}}},
        {"send of no words: nothing starts", true, 0x10, 0, 0, {}},
    };
    for (const TriggerCase& c : cases) {
        SCOPED_TRACE(c.name);
        PlainFx2 fx2;
        fx2.SetHighSpeed(c.highSpeed);
        const std::size_t from = fx2.AllWrites().size();
        EXPECT_EQ(fx2.Control({kVendorIn, c.request, c.value, c.index, 2}),
                  (PlainFx2::Result{true, {0, 0}}));
        averlin_firmware_poll();  // the GPIF is done at once here: a short last packet commits
        EXPECT_EQ(WritesSince(fx2, from), c.expected);
    }
}

TEST(FirmwareGpif, StopAbortsAndResetsBothFifosSingleWriteStartsOnTheLowByte) {
    PlainFx2 fx2;
    std::size_t from = fx2.AllWrites().size();
    fx2.Control({kVendorIn, 0x07, 0, 0, 2});
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> stop = {
        {GPIFABORT, 0xFF},  {EP2FIFOCFG, 0x01}, {FIFORESET, 0x80}, {FIFORESET, 0x82},
        {FIFORESET, 0x86},  {FIFORESET, 0x00},  {OUTPKTEND, 0x82}, {OUTPKTEND, 0x82},
        {EP2FIFOCFG, 0x11}, {EP6FIFOCFG, 0x09}};
    EXPECT_EQ(WritesSince(fx2, from), stop);

    from = fx2.AllWrites().size();
    fx2.Control({kVendorIn, 0x08, 0xA55A, 0, 0});
    const std::vector<std::pair<std::uint16_t, std::uint8_t>> single = {{XGPIFSGLDATH, 0xA5},
                                                                        {XGPIFSGLDATLX, 0x5A}};
    EXPECT_EQ(WritesSince(fx2, from), single);
}

}  // namespace

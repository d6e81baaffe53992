// The host's own start-up (ConfigureBoard through BoardCommands) on the firmware's host build with
// plain registers, then fast mode's requests that need no chip (its version, the table area's
// load, a block refused before and after it). Prints, as JSON for s51_startup.py, each request as
// it reached the firmware with its answer, and every register cell and SFR the firmware wrote with
// the value it left there (the USB core's own cells left out). The s51 check replays the same
// requests into the SDCC build and expects the same answers and the same cells.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "board/board_commands.h"
#include "board/board_configuration.h"
#include "firmware/protocol.h"
#include "plain_fx2.h"

namespace {

struct Exchange {
    std::vector<std::uint8_t> setup;
    std::vector<std::uint8_t> out;
    PlainFx2::Result answer;
};

class PlainFx2Channel : public DriverChannel {
public:
    PlainFx2Channel(PlainFx2& fx2, std::vector<Exchange>& log) : fx2_(fx2), log_(log) {}

    DeviceHandle OpenDevice(std::string_view /*name*/) override { return 1; }
    std::int32_t CloseDevice(DeviceHandle /*handle*/) override { return 0; }

    std::int32_t VendorRequest(DeviceHandle /*handle*/, std::int32_t direction,
                               std::int32_t recipient, std::int32_t request, std::int32_t value,
                               std::int32_t index, std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        const SetupPacket setup =
            MakeSetupPacket(direction, recipient, request, value, index, length);
        Exchange exchange;
        exchange.setup = {setup.bmRequestType,
                          setup.bRequest,
                          static_cast<std::uint8_t>(setup.wValue & 0xFF),
                          static_cast<std::uint8_t>(setup.wValue >> 8),
                          static_cast<std::uint8_t>(setup.wIndex & 0xFF),
                          static_cast<std::uint8_t>(setup.wIndex >> 8),
                          static_cast<std::uint8_t>(setup.wLength & 0xFF),
                          static_cast<std::uint8_t>(setup.wLength >> 8)};
        if ((setup.bmRequestType & 0x80) == 0) {
            exchange.out.assign(buffer, buffer + length);
        }
        exchange.answer = fx2_.Control(setup, exchange.out);
        bytesReturned = static_cast<std::uint32_t>(exchange.answer.in.size());
        for (std::size_t i = 0; i < exchange.answer.in.size() && i < length; ++i) {
            buffer[i] = exchange.answer.in[i];
        }
        const bool acknowledged = exchange.answer.acknowledged;
        log_.push_back(std::move(exchange));
        return acknowledged ? 1 : 0;
    }

    std::int32_t BulkWrite(DeviceHandle, std::int16_t, const std::uint8_t*, std::uint32_t,
                           std::uint32_t& bytesReturned) override {
        bytesReturned = 0;
        return 0;
    }
    std::int32_t BulkRead(DeviceHandle, std::int16_t, std::uint8_t*, std::uint32_t,
                          std::uint32_t& bytesReturned) override {
        bytesReturned = 0;
        return 0;
    }

private:
    PlainFx2& fx2_;
    std::vector<Exchange>& log_;
};

class StderrHost : public Host {
public:
    void ShowMessageBox(std::string_view text, std::string_view caption) override {
        std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                     static_cast<int>(text.size()), text.data());
    }
    void Pause(int /*milliseconds*/) override {}
    void WaitMicroseconds(int /*microseconds*/) override {}
    [[noreturn]] void EndProgram(int status) override { std::exit(status); }
};

bool UsbCoreCell(std::uint16_t address) {
    return address == USBIRQ || address == EP0BCH || address == EP0BCL || address == EP0CS ||
           (address >= SETUPDAT && address < SETUPDAT + 8) ||
           (address >= EP0BUF && address < EP0BUF + 64);
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// Fast mode's requests after the start-up: none of them clocks the chip. The table area holds
// (7 i + 3) at byte i, as the s51 check expects.
void FastRequests(DriverChannel& channel) {
    constexpr std::int32_t kIn = 1;
    constexpr std::int32_t kOut = 0;
    std::vector<std::uint8_t> area(AVERLIN_FAST_TABLE_BYTES);
    for (std::size_t i = 0; i < area.size(); ++i) {
        area[i] = static_cast<std::uint8_t>(7 * i + 3);
    }
    std::uint8_t answer[2] = {};
    std::uint32_t got = 0;
    channel.VendorRequest(1, kIn, 0, AVERLIN_REQUEST_FAST_INFO, 0, 0, answer, 2, got);
    channel.VendorRequest(1, kIn, 0, AVERLIN_REQUEST_FAST_PROGRAM_BLOCK, 0, 0, answer, 2, got);
    channel.VendorRequest(1, kOut, 0, AVERLIN_REQUEST_FAST_TABLES, 0, 0, area.data(), 64, got);
    channel.VendorRequest(1, kOut, 0, AVERLIN_REQUEST_FAST_TABLES, 0, 64, area.data() + 64,
                          static_cast<std::uint32_t>(area.size() - 64), got);
    channel.VendorRequest(1, kIn, 0, AVERLIN_REQUEST_FAST_READ_BLOCK, AVERLIN_FAST_BLOCKS, 0,
                          answer, 2, got);
}

}  // namespace

int main() {
    PlainFx2 fx2;
    std::vector<Exchange> log;
    PlainFx2Channel channel(fx2, log);
    StderrHost host;
    BoardCommands commands(channel, host);
    commands.OpenBoard();
    WaveformDescriptor waveformBuffer{};
    std::int32_t lastResult = 0;
    ConfigureBoard(commands, waveformBuffer, lastResult);
    FastRequests(channel);

    std::map<std::uint16_t, std::uint8_t> cells;
    for (const auto& [address, value] : fx2.Writes()) {
        if (!UsbCoreCell(address)) {
            cells[address] = fx2.Xdata(address);
        }
    }
    std::map<std::uint8_t, std::uint8_t> sfrs;
    for (const auto& [address, value] : fx2.SfrWrites()) {
        sfrs[address] = fx2.Sfr(address);
    }

    std::printf("{\"requests\": [");
    for (std::size_t i = 0; i < log.size(); ++i) {
        std::printf(
            "%s\n  {\"setup\": \"%s\", \"out\": \"%s\", \"acknowledged\": %s, \"in\": \"%s\"}",
            i == 0 ? "" : ",", Hex(log[i].setup).c_str(), Hex(log[i].out).c_str(),
            log[i].answer.acknowledged ? "true" : "false", Hex(log[i].answer.in).c_str());
    }
    std::printf("],\n\"xdata\": {");
    const char* separator = "";
    for (const auto& [address, value] : cells) {
        std::printf("%s\"%u\": %u", separator, address, value);
        separator = ", ";
    }
    std::printf("},\n\"sfr\": {");
    separator = "";
    for (const auto& [address, value] : sfrs) {
        std::printf("%s\"%u\": %u", separator, address, value);
        separator = ", ";
    }
    std::printf("}}\n");
    return 0;
}

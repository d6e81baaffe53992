#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "board/driver_channel.h"
#include "platform/host.h"

// The name under which the driver publishes the board.
inline constexpr std::string_view kBoardDeviceName = "Ezusb-0";

// The system's view of the programmer board's firmware: one vendor request per command, always to
// recipient 0. A command that returns has succeeded: when the driver refuses a request, the
// command shows its message, closes the board and ends the program through the Host.
class BoardCommands {
public:
    BoardCommands(DriverChannel& channel, Host& host);

    // Opens "Ezusb-0"; a negative handle shows the board-not-found message and ends the
    // program without closing anything.
    void OpenBoard();
    // Closes BoardHandle; the value stays in place.
    void CloseBoard();

    // Each field is cut to its bits; the result is the mode word as a signed 16-bit number.
    std::int32_t SetOperatingMode(std::int32_t field1, std::int32_t field2, std::int32_t field3,
                                  std::int32_t field4, std::int32_t field5, std::int32_t field6,
                                  std::int32_t field7);
    // Sends the first 32 bytes of `waveform` to slot AND 3. Returns 0.
    std::int32_t LoadWaveform(std::int32_t slot, std::span<const std::uint8_t, 32> waveform);
    // Returns 0; ResponseBuffer is cleared after the request.
    std::int32_t WritePioPort(std::int32_t port, std::int32_t value);
    // Returns the response value (signed 16 bits widened).
    std::int32_t ReadPioPort(std::int32_t port);
    // Sets the GPIF address and control lines: index 16 x selector + 5, value the setting's low
    // 16 bits. Returns the response value.
    std::int32_t SetGpifAdrCtl(std::int32_t selector, std::int32_t setting);
    // Stops the GPIF. Returns the response value.
    std::int32_t StopGpif();
    // Starts a GPIF transfer of `count` words, request 0x10 + (kind AND 3); the count's low 16
    // bits go as value, floor(count / 65536) as index. Returns the response value.
    std::int32_t TriggerGpif(std::int32_t kind, std::int32_t count);
    // No data stage. Returns 0.
    std::int32_t SingleWrite(std::int32_t address, std::int32_t data);

    // --- The fast mode, where the firmware runs each block's ISSP sequence itself. ---

    // The firmware's fast-mode version: 0 when it has none, a refusal (a firmware that predates
    // the request) included. Never the fatal path.
    std::int32_t FastModeVersion();
    // Sends `bytes` (1 to 64) into the firmware's table area at `offset`. Returns 0.
    std::int32_t LoadFastTables(std::int32_t offset, std::span<const std::uint8_t> bytes);
    // The firmware programs or reads block `block` (its 64 bytes sent before, or to be read
    // after, on the bulk pipes). Returns the fast status (byte 0 of ResponseBuffer); byte 1 holds
    // the phase it stopped in.
    std::int32_t FastProgramBlock(std::int32_t block);
    std::int32_t FastReadBlock(std::int32_t block);

    DeviceHandle BoardHandle() const { return boardHandle_; }
    const std::array<std::uint8_t, 2>& ResponseBuffer() const { return responseBuffer_; }
    // The channel the board was opened on; the vector transmitter issues its bulk transfers on it.
    DriverChannel& Channel() { return channel_; }

private:
    // One vendor request on BoardHandle to recipient 0. Returns only when the driver accepted
    // it; a refusal shows `message` with `caption`, closes the board and ends the program.
    void Request(std::int32_t direction, std::int32_t request, std::int32_t value,
                 std::int32_t index, std::uint8_t* buffer, std::uint32_t length,
                 std::string_view message, std::string_view caption);
    // ResponseBuffer as a signed 16-bit number, byte 0 low.
    std::int32_t ResponseValue() const;

    DriverChannel& channel_;
    Host& host_;
    DeviceHandle boardHandle_ = kInvalidDeviceHandle;
    std::array<std::uint8_t, 2> responseBuffer_{};
    std::uint32_t requestBytesReturned_ = 0;
};

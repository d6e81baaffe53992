#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "board/driver_channel.h"
#include "sim/instant/virtual_board.h"
#include "sim/usbredir/board_descriptors.h"
#include "sim/usbredir/usb_function.h"

// A virtual board with the channel chain in front of it (a SimChannel, possibly wrapped in a
// TracingChannel), the outermost channel last, its device open.
struct ServedBoard {
    std::unique_ptr<VirtualBoard> board;
    std::vector<std::unique_ptr<DriverChannel>> channels;
    DeviceHandle handle = kInvalidDeviceHandle;

    DriverChannel& Channel() const { return *channels.back(); }
};

// The programmer board as a USB device: every vendor request and bulk packet becomes the driver
// channel operation that reaches the board, so that what the board sees is exactly what came
// through the guest's USB stack. Standard requests are answered by the board's firmware when it
// runs in the loop (Fx2Board); the instant board has no firmware that could, so its descriptors
// come from board_descriptors.h with `identity`.
class BoardFunction final : public UsbFunction {
public:
    // Instant board: standard requests answered here.
    BoardFunction(ServedBoard served, const BoardIdentity& identity);
    // Firmware in the loop: standard requests go to the firmware, which also tells the IDs and
    // endpoints that the guest learns first.
    explicit BoardFunction(ServedBoard served);
    ~BoardFunction() override;

    UsbPresentation Presentation() const override { return presentation_; }
    bool Control(const SetupPacket& setup, std::span<std::uint8_t> data,
                 std::uint32_t& transferred) override;
    bool HasEndpoint(std::uint8_t address) const override { return Pipe(address).has_value(); }
    bool BulkOut(std::uint8_t address, std::span<const std::uint8_t> bytes) override;
    bool BulkIn(std::uint8_t address, std::span<std::uint8_t> buffer,
                std::uint32_t& received) override;
    // The instant board forgets its configuration; the firmware in the loop hears of no reset
    // (Fx2Board has its own enumeration only), the guest's SET_CONFIGURATION follows anyway.
    void BusReset() override { configuration_ = 0; }
    const VirtualBoard* Board() const override { return served_.board.get(); }

    // Whether the firmware in the loop answers the standard requests.
    bool FirmwareAnswers() const { return !identity_.has_value(); }

private:
    DriverChannel& Channel() const;
    // The driver numbers its pipes by the order of the interface's endpoint descriptors.
    std::optional<int> Pipe(std::uint8_t address) const;
    bool AnswerStandard(const SetupPacket& setup, std::span<std::uint8_t> data,
                        std::uint32_t& transferred);
    // The IDs and endpoints from the firmware's own device and configuration descriptors.
    UsbPresentation AskFirmware();

    ServedBoard served_;
    std::optional<BoardIdentity> identity_;
    UsbPresentation presentation_;
    std::uint8_t configuration_ = 0;
};

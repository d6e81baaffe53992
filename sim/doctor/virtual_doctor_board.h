#pragma once

#include <memory>
#include <optional>
#include <string>

#include "board/doctor_board.h"
#include "sim/engine/board_clock.h"
#include "sim/engine/virtual_board_settings.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"

// The virtual board as doctor meets it: no USB descriptors to read, so it describes itself with
// the firmware's IDs and version; the instant board, or the firmware in the loop.
class VirtualDoctorBoard : public DoctorBoard {
public:
    VirtualDoctorBoard(const VirtualBoardSettings& settings, bool firmwareInTheLoop);

    DriverChannel& Channel() override { return channel_; }
    std::optional<UsbBoardDescription> Describe() override;
    std::string DriverName() override { return "virtual"; }
    DoctorFirmware FirmwareOf(const UsbBoardDescription& description) const override;
    std::string OpenFailureReport() const override;
    std::optional<std::string> AccessRule() const override { return std::nullopt; }
    bool Sleeps() const override { return false; }

    // The board's clock when it is clocked (--sim-clock), else null.
    BoardClock* Clock() { return settings_.clock.on ? &board_->Clock() : nullptr; }

private:
    VirtualBoardSettings settings_;
    bool firmwareInTheLoop_;
    std::unique_ptr<VirtualBoard> board_;
    SimChannel channel_;
};

#pragma once

#include <functional>
#include <optional>
#include <string>

#include "board/doctor_board.h"
#include "board/real/firmware_board.h"

// A real board as doctor meets it, through the channel and firmware side that the platform's
// board gives (RealBoard): the descriptors as the driver reads them, Averlin's firmware known by
// its own USB ID.
class FirmwareDoctorBoard : public DoctorBoard {
public:
    // `openFailureReport` says why the channel's last open failed; `accessRule` is where the
    // udev rule lies (InstalledAccessRule()). `sleeps`: pauses sleep (false only in tests, where
    // a stand-in answers at once).
    FirmwareDoctorBoard(FirmwareBoard& firmware, std::function<std::string()> openFailureReport,
                        std::optional<std::string> accessRule, bool sleeps = true);

    DriverChannel& Channel() override { return firmware_.Channel(); }
    std::optional<UsbBoardDescription> Describe() override { return firmware_.DescribeBoard(); }
    std::string DriverName() override { return firmware_.DriverName(); }
    DoctorFirmware FirmwareOf(const UsbBoardDescription& description) const override;
    std::string OpenFailureReport() const override { return openFailureReport_(); }
    std::optional<std::string> AccessRule() const override { return accessRule_; }
    bool Sleeps() const override { return sleeps_; }

private:
    FirmwareBoard& firmware_;
    std::function<std::string()> openFailureReport_;
    std::optional<std::string> accessRule_;
    bool sleeps_;
};

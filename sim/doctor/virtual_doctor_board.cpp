#include "sim/doctor/virtual_doctor_board.h"

#include "sim/fx2/fx2_board.h"
#include "usb_identity.h"

VirtualDoctorBoard::VirtualDoctorBoard(const VirtualBoardSettings& settings, bool firmwareInTheLoop)
    : settings_(settings),
      firmwareInTheLoop_(firmwareInTheLoop),
      board_(MakeVirtualBoard(firmwareInTheLoop_, settings_)),
      channel_(*board_) {}

std::optional<UsbBoardDescription> VirtualDoctorBoard::Describe() {
    if (!settings_.boardPresent) {
        return std::nullopt;
    }
    UsbBoardDescription d;
    d.vendor = AVERLIN_USB_VENDOR_ID;
    d.product = AVERLIN_USB_PRODUCT_ID;
    d.bcdDevice = AVERLIN_USB_DEVICE_BCD;
    d.productName = firmwareInTheLoop_ ? "Averlin firmware on a model of the FX2"
                                       : "the virtual board's own model";
    d.serial = firmwareInTheLoop_ ? AVERLIN_USB_SERIAL : "";
    d.speed = UsbBoardDescription::Speed::kHigh;
    return d;
}

DoctorFirmware VirtualDoctorBoard::FirmwareOf(const UsbBoardDescription& /*description*/) const {
    return firmwareInTheLoop_ ? DoctorFirmware::kAverlin : DoctorFirmware::kVirtualModel;
}

std::string VirtualDoctorBoard::OpenFailureReport() const {
    return "the virtual board is unplugged (--sim-no-board)";
}

#include "board/real/firmware_doctor_board.h"

#include "board/known_boards.h"
#include "board/usb_id.h"

FirmwareDoctorBoard::FirmwareDoctorBoard(FirmwareBoard& firmware,
                                         std::function<std::string()> openFailureReport,
                                         std::optional<std::string> accessRule, bool sleeps)
    : firmware_(firmware),
      openFailureReport_(std::move(openFailureReport)),
      accessRule_(std::move(accessRule)),
      sleeps_(sleeps) {}

DoctorFirmware FirmwareDoctorBoard::FirmwareOf(const UsbBoardDescription& description) const {
    return UsbId{description.vendor, description.product} == kFirmwareBoard
               ? DoctorFirmware::kAverlin
               : DoctorFirmware::kOther;
}

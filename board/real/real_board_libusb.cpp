#include <filesystem>
#include <system_error>

#include "board/fx2/embedded_fx2_firmware.h"
#include "board/libusb/libusb_boards.h"
#include "board/libusb/libusb_channel.h"
#include "board/libusb/libusb_version.h"
#include "board/real/libusb_firmware_board.h"
#include "board/real/real_board.h"

struct RealBoard::Backend {
    Backend(std::string portPath, const RealBoard& board)
        : channel(std::move(portPath)),
          firmware(channel, [&board] { return board.OpenFailureReport(); }) {
        channel.SetFirmware(EmbeddedFx2Firmware());
    }
    LibusbChannel channel;
    LibusbFirmwareBoard firmware;
};

RealBoard::RealBoard(const std::string& place)
    : backend_(std::make_unique<Backend>(place, *this)) {}
RealBoard::~RealBoard() = default;

void RealBoard::SetUploadObserver(Fx2UploadObserver* observer) {
    backend_->channel.SetUploadObserver(observer);
}

DriverChannel& RealBoard::Channel() {
    return backend_->channel;
}

FirmwareBoard& RealBoard::Firmware() {
    return backend_->firmware;
}

std::string RealBoard::OpenFailureReport() const {
    const OpenFailure failure = backend_->channel.LastOpenFailure();
    if (failure == OpenFailure::kNone) {
        return {};
    }
    std::string report(OpenFailureText(failure));
    const std::string_view usbError = backend_->channel.LastOpenDetail();
    if (!usbError.empty()) {
        report += " (" + std::string(usbError) + ")";
    }
    if (failure == OpenFailure::kUploadFailed) {
        report += "\n  " + std::string(Fx2LoadFailureText(backend_->channel.LastLoadFailure()));
    }
    if (failure == OpenFailure::kAccessDenied) {
        report += "\n  the rule is built at " AVERLIN_UDEV_RULE_FILE
                  "\n  install it:  sudo install -m 644 " AVERLIN_UDEV_RULE_FILE
                  " /etc/udev/rules.d/ && sudo udevadm control --reload-rules"
                  "\n  then unplug the board and plug it in again";
    }
    return report;
}

std::vector<BoardListing> ListRealBoards(std::string& error) {
    std::vector<BoardListing> boards;
    LibusbChannel channel;
    for (const UsbBoardFound& found : ListUsbBoards(channel, error)) {
        boards.push_back({found.key, found.portPath, found.id.vendor, found.id.product,
                          UsbFirmwareText(found), std::string(kLibusbDriverName), found.speed,
                          found.serial});
    }
    return boards;
}

std::string UsbLibraryVersion() {
    return LibusbVersionText();
}

std::optional<std::string> InstalledAccessRule() {
#ifdef __linux__
    const std::filesystem::path name = std::filesystem::path(AVERLIN_UDEV_RULE_FILE).filename();
    // The folders udev reads rules from, the administrator's first.
    for (const char* folder :
         {"/etc/udev/rules.d", "/run/udev/rules.d", "/usr/lib/udev/rules.d", "/lib/udev/rules.d"}) {
        std::error_code error;
        const std::filesystem::path rule = std::filesystem::path(folder) / name;
        if (std::filesystem::is_regular_file(rule, error)) {
            return rule.string();
        }
    }
    return std::string{};
#else
    return std::nullopt;  // macOS lets any user open the board
#endif
}

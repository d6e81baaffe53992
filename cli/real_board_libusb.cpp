#include "board/libusb/libusb_channel.h"
#include "cli/real_board.h"

struct RealBoard::Backend {
    LibusbChannel channel;
};

RealBoard::RealBoard() : backend_(std::make_unique<Backend>()) {}
RealBoard::~RealBoard() = default;

DriverChannel& RealBoard::Channel() {
    return backend_->channel;
}

std::string RealBoard::OpenFailureReport() const {
    const OpenFailure failure = backend_->channel.LastOpenFailure();
    if (failure == OpenFailure::kNone) {
        return {};
    }
    std::string report(OpenFailureText(failure));
    const std::string_view usbError = backend_->channel.LastOpenUsbError();
    if (!usbError.empty()) {
        report += " (" + std::string(usbError) + ")";
    }
    if (failure == OpenFailure::kAccessDenied) {
        report += "\n  the rule is built at " AVERLIN_UDEV_RULE_FILE
                  "\n  install it:  sudo install -m 644 " AVERLIN_UDEV_RULE_FILE
                  " /etc/udev/rules.d/ && sudo udevadm control --reload-rules"
                  "\n  then unplug the board and plug it in again";
    }
    return report;
}

#include "board/ezusb/ezusb_channel.h"
#include "cli/real_board.h"

struct RealBoard::Backend {
    EzusbChannel channel;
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
    return std::string(EzusbOpenFailureText(failure)) + " (" +
           std::string(backend_->channel.LastOpenWindowsError()) + ")";
}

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
    return "the EZ-USB general-purpose driver has no device Ezusb-0: is the board plugged in and "
           "bound to that driver?";
}

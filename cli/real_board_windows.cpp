#include <io.h>

#include <cstdio>
#include <string_view>

#include "board/forwarding_channel.h"
#include "board/fx2/embedded_fx2_firmware.h"
#include "board/winusb/windows_board_channel.h"
#include "cli/real_board.h"
#include "cli/upload_progress.h"
#include "cli/windows_boards.h"

namespace {

// The window always opens its first board; this opens the board of the key (its device name)
// in its place.
class NamedBoardChannel final : public ForwardingChannel {
public:
    NamedBoardChannel(DriverChannel& inner, std::string name)
        : ForwardingChannel(inner), name_(std::move(name)) {}
    DeviceHandle OpenDevice(std::string_view name) override {
        return Inner().OpenDevice(name_.empty() ? name : name_);
    }

private:
    std::string name_;
};

}  // namespace

struct RealBoard::Backend {
    Backend(const std::string& key, std::FILE* err)
        : progress(err, _isatty(_fileno(err)) != 0), named(channel, key) {
        // A blank board on WinUSB gets the firmware built into the program (none without SDCC).
        channel.WinUsb().SetFirmware(EmbeddedFx2Firmware());
        channel.WinUsb().SetUploadObserver(&progress);
    }
    UploadProgress progress;
    WindowsBoardChannel channel;
    NamedBoardChannel named;
};

RealBoard::RealBoard(const std::string& place, std::FILE* progress)
    : backend_(std::make_unique<Backend>(place, progress)) {}
RealBoard::~RealBoard() = default;

FirmwareBoard* RealBoard::Firmware() {
    return nullptr;  // averlin-cli firmware is not offered on Windows yet
}

DriverChannel& RealBoard::Channel() {
    return backend_->named;
}

std::string RealBoard::OpenFailureReport() const {
    const WindowsBoardChannel& channel = backend_->channel;
    if (!channel.LastOpenFailed()) {
        return {};
    }
    return WindowsFailureReport(channel, channel.LastOpenAskedEzusb());
}

// The boards on the EZ-USB driver, then those on WinUSB, each under a key that opens it alone.
std::vector<BoardListing> ListRealBoards(std::string& /*error*/) {
    return ListWindowsBoards(RealWin32DeviceCalls(), RealWinUsbCalls());
}

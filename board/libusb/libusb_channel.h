#pragma once

#include <memory>
#include <string>

#include "board/fx2/fx2_upload.h"
#include "board/usb/open_failure_text.h"
#include "board/usb/usb_board_channel.h"
#include "board/usb_backend.h"

// The driver channel on libusb-1.0: the board's sequence (UsbBoardChannel) on the libusb port.
// The board is the N-th USB device (for "Ezusb-N") whose vendor and product ID are in the
// built-in list and that is not an FX2 boot ROM; pipe numbers are the indexes of the endpoint
// descriptors in the first interface of the active configuration, in its alternate setting 0, as
// the EZ-USB general-purpose driver numbers them.
class LibusbChannel final : public UsbBoardChannel {
public:
    // The bound of every transfer: what USB allows a device for a control request.
    static constexpr unsigned int kTransferTimeoutMilliseconds = kUsbTransferTimeoutMilliseconds;
    // How long a board may take to leave the bus and come back after its firmware was loaded.
    static constexpr Fx2WaitTiming kReenumerationTiming{};

    // portPath: only the device plugged in there (UsbDeviceInfo::portPath, "1-4.2") counts as a
    // board, so that "Ezusb-0" opens that one; empty: every device does.
    explicit LibusbChannel(std::string portPath = {});
};

// The scenarios' bus on the stand-in of the SetupAPI and WinUSB calls, under WinUsbChannel.

#include <algorithm>
#include <memory>

#include "board/known_boards.h"
#include "board/winusb/winusb_channel.h"
#include "board/winusb/winusb_stand_in.h"
#include "port_rig.h"

namespace {

using winusb_stand_in::Device;

UCHAR WinUsbSpeed(UsbBoardDescription::Speed speed) {
    // WinUSB tells high speed, or "full speed or below".
    return speed == UsbBoardDescription::Speed::kHigh ? HighSpeed : FullSpeed;
}

// The firmware's board on Averlin's GUID. Windows takes the last part of its instance ID from
// its serial number, so it comes back under the same path.
Device FirmwareDevice(VirtualBoard* board, const std::string& serial) {
    Device device;
    device.id = kFirmwareBoard;
    device.board = board;
    device.instance.assign(serial.begin(), serial.end());
    device.strings = Device::Strings{"Averlin", "Averlin FX2 programmer", serial};
    return device;
}

class WinUsbRig final : public PortRig {
public:
    WinUsbRig() { winusb_stand_in::ResetBus(); }

    void PlugRunning(const RunningPlug& plug) override {
        Device device = FirmwareDevice(plug.board, plug.serial);
        device.speed = WinUsbSpeed(plug.speed);
        if (plug.reloadBackAfterMs >= 0) {
            Bus().loadedBoard = device;
            Bus().loadedBoardBackAfterMs = plug.reloadBackAfterMs;
            device.fx2Core = true;
        }
        Bus().devices.push_back(std::move(device));
    }

    void PlugBlank(const BlankPlug& plug) override {
        Bus().devices.push_back(winusb_stand_in::BootRomDevice());
        if (plug.backAs != nullptr) {
            Bus().loadedBoard = FirmwareDevice(plug.backAs, plug.serialBack);
            Bus().loadedBoardBackAfterMs = plug.backAfterMs;
        }
    }

    // Windows keeps no rule per user: the device is refused while another handle has it, as
    // WinUSB takes a device for one opener.
    PortRefusal DenyOpen() override { return Refuse(); }
    PortRefusal HoldElsewhere() override { return Refuse(); }

    void StallLoadTransfer(std::uint32_t number) override {
        Bus().faults.refuseAtTransfer = number;
    }

    void Unplug(std::size_t device) override {
        Bus().devices.at(device).present = false;
        Bus().faults.vanishAtTransfer = static_cast<std::uint32_t>(Bus().transfers.size() + 1);
    }

    bool HoldsImage(std::size_t device, const std::vector<Fx2RamSegment>& image) const override {
        const Device& d = Bus().devices.at(device);
        return std::all_of(image.begin(), image.end(), [&](const Fx2RamSegment& segment) {
            return std::equal(segment.bytes.begin(), segment.bytes.end(),
                              d.ram.begin() + segment.address);
        });
    }

    bool CpuHeld(std::size_t device) const override { return Bus().devices.at(device).cpuHeld; }

    int& NowMs() override { return Bus().nowMs; }
    int WaitLimitMs() const override {
        return WinUsbChannel::kReenumerationTiming.limitMilliseconds;
    }
    bool AllReturned() const override { return Bus().AllReturned(); }

    std::unique_ptr<UsbBoardChannel> MakeChannel() override {
        return std::make_unique<WinUsbChannel>(winusb_stand_in::StandInCalls());
    }

private:
    static winusb_stand_in::Bus& Bus() { return winusb_stand_in::TheBus(); }

    static PortRefusal Refuse() {
        for (Device& device : Bus().devices) {
            device.createError = ERROR_ACCESS_DENIED;
        }
        return {OpenFailure::kAccessDenied, "ERROR_ACCESS_DENIED"};
    }
};

}  // namespace

std::unique_ptr<PortRig> MakeWinUsbRig() {
    return std::make_unique<WinUsbRig>();
}

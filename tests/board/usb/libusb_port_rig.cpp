// The scenarios' bus on the stand-in of libusb's functions, under LibusbChannel.

#include <algorithm>
#include <memory>

#include "board/known_boards.h"
#include "board/libusb/libusb_channel.h"
#include "board/libusb/libusb_stand_in.h"
#include "port_rig.h"

namespace {

using usb_stand_in::Device;

int LibusbSpeed(UsbBoardDescription::Speed speed) {
    switch (speed) {
        case UsbBoardDescription::Speed::kLow:
            return LIBUSB_SPEED_LOW;
        case UsbBoardDescription::Speed::kFull:
            return LIBUSB_SPEED_FULL;
        case UsbBoardDescription::Speed::kHigh:
            return LIBUSB_SPEED_HIGH;
        case UsbBoardDescription::Speed::kSuper:
            return LIBUSB_SPEED_SUPER;
        case UsbBoardDescription::Speed::kSuperPlus:
            return LIBUSB_SPEED_SUPER_PLUS;
        case UsbBoardDescription::Speed::kUnknown:
            break;
    }
    return LIBUSB_SPEED_UNKNOWN;
}

// The firmware's board: its IDs, its strings, the board's pipes.
std::shared_ptr<Device> FirmwareDevice(VirtualBoard* board, const std::string& serial) {
    auto device = std::make_shared<Device>();
    device->id = kFirmwareBoard;
    device->board = board;
    device->serial = serial;
    return device;
}

class LibusbRig final : public PortRig {
public:
    LibusbRig() { usb_stand_in::ResetBus(); }

    void PlugRunning(const RunningPlug& plug) override {
        Device device = *FirmwareDevice(plug.board, plug.serial);
        device.speed = LibusbSpeed(plug.speed);
        if (plug.reloadBackAfterMs >= 0) {
            // A new address when it comes back, as every device that enumerates again gets.
            device.core = std::make_shared<usb_stand_in::Fx2Core>();
            device.core->reenumeration.as = std::make_shared<Device>(device);
            device.core->reenumeration.as->core = nullptr;
            device.core->reenumeration.backAfterMs = plug.reloadBackAfterMs;
        }
        Bus().devices.push_back(std::move(device));
    }

    void PlugBlank(const BlankPlug& plug) override {
        Bus().devices.push_back(usb_stand_in::BootRomDevice(
            plug.backAs == nullptr ? nullptr : FirmwareDevice(plug.backAs, plug.serialBack),
            plug.backAfterMs));
    }

    PortRefusal DenyOpen() override {
        Bus().faults.openError = LIBUSB_ERROR_ACCESS;
        return {OpenFailure::kAccessDenied, "LIBUSB_ERROR_ACCESS"};
    }

    PortRefusal HoldElsewhere() override {
        Bus().faults.claimError = LIBUSB_ERROR_BUSY;
        return {OpenFailure::kBusy, "LIBUSB_ERROR_BUSY"};
    }

    void StallLoadTransfer(std::uint32_t number) override {
        for (Device& device : Bus().devices) {
            if (device.core != nullptr) {
                device.core->stallWriteAt = number;
            }
        }
    }

    void Unplug(std::size_t device) override {
        Bus().devices.at(device).absentFromMs = Bus().nowMs;
        Bus().faults.vanishAtTransfer = static_cast<std::uint32_t>(Bus().transfers.size() + 1);
    }

    bool HoldsImage(std::size_t device, const std::vector<Fx2RamSegment>& image) const override {
        const std::shared_ptr<usb_stand_in::Fx2Core>& core = Bus().devices.at(device).core;
        return core != nullptr &&
               std::all_of(image.begin(), image.end(), [&](const Fx2RamSegment& segment) {
                   return std::equal(segment.bytes.begin(), segment.bytes.end(),
                                     core->ram.begin() + segment.address);
               });
    }

    bool CpuHeld(std::size_t device) const override {
        const std::shared_ptr<usb_stand_in::Fx2Core>& core = Bus().devices.at(device).core;
        return core != nullptr && core->cpuHeld;
    }

    int& NowMs() override { return Bus().nowMs; }
    int WaitLimitMs() const override {
        return LibusbChannel::kReenumerationTiming.limitMilliseconds;
    }
    bool AllReturned() const override { return Bus().AllReturned(); }

    std::unique_ptr<UsbBoardChannel> MakeChannel() override {
        return std::make_unique<LibusbChannel>();
    }

private:
    static usb_stand_in::Bus& Bus() { return usb_stand_in::TheBus(); }
};

}  // namespace

std::unique_ptr<PortRig> MakeLibusbRig() {
    return std::make_unique<LibusbRig>();
}

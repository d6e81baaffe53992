#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "board/libusb/libusb_channel.h"
#include "libusb_stand_in.h"

// A fresh stand-in bus and a LibusbChannel on it. The channel can be dropped inside a test, so
// that the test can then see that everything it held went back.
class BusRig : public testing::Test {
protected:
    BusRig() { usb_stand_in::ResetBus(); }

    static usb_stand_in::Bus& Bus() { return usb_stand_in::TheBus(); }

    // Adds a device and returns its index; add every device before holding a reference to one.
    static std::size_t AddDevice(usb_stand_in::Device device = {}) {
        Bus().devices.push_back(std::move(device));
        return Bus().devices.size() - 1;
    }
    static usb_stand_in::Device& DeviceAt(std::size_t index) { return Bus().devices.at(index); }

    // A board with `board` behind it, opened as "Ezusb-0"; the test fails if that open fails.
    DeviceHandle OpenBoardOn(VirtualBoard* board, usb_stand_in::Device device = {}) {
        device.board = board;
        AddDevice(std::move(device));
        const DeviceHandle handle = channel->OpenDevice("Ezusb-0");
        EXPECT_GE(handle, 0) << OpenFailureText(channel->LastOpenFailure());
        return handle;
    }

    void DropChannel() { channel.reset(); }

    std::optional<LibusbChannel> channel{std::in_place};
};

// Names a parameterised case by its label.
struct LabelName {
    template <typename Case>
    std::string operator()(const testing::TestParamInfo<Case>& info) const {
        return info.param.label;
    }
};

// The result of one channel call with its byte count.
struct Outcome {
    std::int32_t result = 0;
    std::uint32_t bytes = 0;
};

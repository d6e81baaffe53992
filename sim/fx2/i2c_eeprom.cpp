#include "sim/fx2/i2c_eeprom.h"

#include <algorithm>

I2cEeprom::I2cEeprom(std::uint8_t busAddress, std::span<const std::uint8_t> contents,
                     std::uint32_t writeCycleBytes, const EepromPart& part)
    : busAddress_(busAddress),
      writeCycleBytes_(writeCycleBytes),
      addressMask_(static_cast<std::uint16_t>(part.bytes - 1)),
      inPageMask_(static_cast<std::uint16_t>(part.pageBytes - 1)),
      memory_(part.bytes, kErased) {
    std::copy_n(contents.begin(), std::min(contents.size(), part.bytes), memory_.begin());
}

void I2cEeprom::Step() {
    if (busyBytes_ > 0) {
        --busyBytes_;
    }
}

bool I2cEeprom::Start(std::uint8_t addressByte) {
    const bool busy = Busy();
    Step();
    pending_.clear();
    mode_ = Mode::kIdle;
    if ((addressByte >> 1) != busAddress_) {
        return false;
    }
    if (busy) {
        ++busyRefusals_;
        return false;
    }
    mode_ = (addressByte & 1) != 0 ? Mode::kReading : Mode::kAddressHigh;
    return true;
}

bool I2cEeprom::Write(std::uint8_t value) {
    Step();
    switch (mode_) {
        case Mode::kAddressHigh:
            pointer_ = static_cast<std::uint16_t>((value << 8) & addressMask_);
            mode_ = Mode::kAddressLow;
            return true;
        case Mode::kAddressLow:
            pointer_ = static_cast<std::uint16_t>(pointer_ | value);
            pageStart_ = static_cast<std::uint16_t>(pointer_ & ~inPageMask_);
            firstInPage_ = static_cast<std::uint16_t>(pointer_ & inPageMask_);
            mode_ = Mode::kData;
            return true;
        case Mode::kData:
            if (firstInPage_ + pending_.size() >= PageBytes()) {
                ++wrappedBytes_;
            }
            pending_.emplace_back(pointer_, value);
            pointer_ = static_cast<std::uint16_t>(pageStart_ | ((pointer_ + 1) & inPageMask_));
            return true;
        default:
            return false;  // not addressed for writing: nobody acknowledges
    }
}

std::uint8_t I2cEeprom::Read() {
    Step();
    if (mode_ != Mode::kReading) {
        return kErased;  // nobody drives the bus: it reads high
    }
    const std::uint8_t value = memory_[pointer_];
    pointer_ = static_cast<std::uint16_t>((pointer_ + 1) & addressMask_);
    return value;
}

void I2cEeprom::Stop() {
    if (mode_ == Mode::kData && !pending_.empty()) {
        for (const auto& [address, value] : pending_) {
            memory_[address] = value;
        }
        ++pageWrites_;
        busyBytes_ = writeCycleBytes_;
    }
    pending_.clear();
    mode_ = Mode::kIdle;
}

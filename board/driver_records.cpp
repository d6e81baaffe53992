#include "board/driver_records.h"

#include "board/driver_channel.h"

namespace {

std::uint8_t LowByte(std::uint32_t v) {
    return static_cast<std::uint8_t>(v & 0xFFu);
}

}  // namespace

VendorRequestRecord EncodeVendorRequestRecord(std::int32_t direction, std::int32_t recipient,
                                              std::int32_t request, std::int32_t value,
                                              std::int32_t index) {
    const auto wideValue = static_cast<std::uint32_t>(value);
    const auto wideIndex = static_cast<std::uint32_t>(index);
    return VendorRequestRecord{
        LowByte(static_cast<std::uint32_t>(direction)),
        kRequestTypeVendor,
        LowByte(static_cast<std::uint32_t>(recipient)),
        0,
        LowByte(static_cast<std::uint32_t>(request)),
        0,
        LowByte(wideValue),
        LowByte(wideValue >> 8),
        LowByte(wideIndex),
        LowByte(wideIndex >> 8),
    };
}

PipeRecord EncodePipeRecord(std::int16_t pipe) {
    const auto extended = static_cast<std::uint32_t>(static_cast<std::int32_t>(pipe));
    return PipeRecord{LowByte(extended), LowByte(extended >> 8), LowByte(extended >> 16),
                      LowByte(extended >> 24)};
}

#include "board/usb_backend.h"

#include <charconv>
#include <cstddef>

#include "board/driver_channel.h"

namespace {

constexpr std::string_view kNamePrefix = "Ezusb-";
constexpr std::uint8_t kTransferTypeMask = 0x03;
constexpr std::uint8_t kDirectionIn = 0x80;

}  // namespace

std::optional<unsigned> BoardNumber(std::string_view name) {
    return NumberAfterPrefix(name, kNamePrefix);
}

std::optional<unsigned> NumberAfterPrefix(std::string_view name, std::string_view prefix) {
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    const std::string_view digits = name.substr(prefix.size());
    unsigned number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (digits.empty() || error != std::errc{} || end != digits.data() + digits.size()) {
        return std::nullopt;
    }
    return number;
}

std::string BoardName(unsigned number) {
    return std::string(kNamePrefix) + std::to_string(number);
}

std::optional<UsbPipe> BulkPipe(std::span<const UsbPipe> pipes, std::int16_t pipe, bool in) {
    if (pipe < 0 || static_cast<std::size_t>(pipe) >= pipes.size()) {
        return std::nullopt;
    }
    const UsbPipe& endpoint = pipes[static_cast<std::size_t>(pipe)];
    const bool bulk = (endpoint.attributes & kTransferTypeMask) == kUsbTransferTypeBulk;
    const bool isIn = (endpoint.address & kDirectionIn) != 0;
    if (!bulk || isIn != in || endpoint.maxPacketSize == 0) {
        return std::nullopt;
    }
    return endpoint;
}

bool HasBoardPipes(std::span<const UsbPipe> pipes) {
    return BulkPipe(pipes, kBulkOutPipe, false) && BulkPipe(pipes, kBulkInPipe, true);
}

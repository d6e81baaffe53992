#include "sim/board_options.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace {

bool ParseHex16(std::string_view text, std::uint16_t& value) {
    if (text.empty() || text.size() > 4) {
        return false;
    }
    std::uint32_t v = 0;
    for (const char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<std::uint32_t>(c - '0');
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<std::uint32_t>(c - 'A' + 10);
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
            return false;
        }
        v = v * 16 + digit;
    }
    value = static_cast<std::uint16_t>(v);
    return true;
}

bool ParseCount(std::string_view text, std::uint32_t& value) {
    if (text.empty() || text.size() > 9) {
        return false;
    }
    std::uint32_t v = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
        v = v * 10 + static_cast<std::uint32_t>(c - '0');
    }
    value = v;
    return v > 0;
}

BoardOptionResult Error(std::string text) {
    return {1, std::move(text)};
}

}  // namespace

BoardOptionResult TakeVirtualBoardOption(std::span<const std::string_view> args,
                                         VirtualBoardSettings& settings) {
    if (args.empty()) {
        return {};
    }
    const std::string_view name = args[0];
    if (name == "--sim-no-chip") {
        settings.chipInserted = false;
        return {1, {}};
    }
    if (name == "--sim-no-board") {
        settings.boardPresent = false;
        return {1, {}};
    }
    std::uint32_t* count = nullptr;
    if (name == "--sim-refuse-request") {
        count = &settings.faults.refuseVendorRequest;
    } else if (name == "--sim-unplug-at") {
        count = &settings.faults.unplugAtTransfer;
    } else if (name != "--sim-flash" && name != "--sim-id") {
        return {};
    }
    if (args.size() < 2) {
        return Error(std::string(name) + " needs a value");
    }
    const std::string_view value = args[1];
    if (count != nullptr) {
        if (!ParseCount(value, *count)) {
            return Error(std::string(name) + " wants a count from 1, not '" + std::string(value) +
                         "'");
        }
        return {2, {}};
    }
    if (name == "--sim-id") {
        if (!ParseHex16(value, settings.siliconId)) {
            return Error("--sim-id wants 1 to 4 hexadecimal digits, not '" + std::string(value) +
                         "'");
        }
        return {2, {}};
    }
    std::ifstream in{std::string(value), std::ios::binary};
    if (!in) {
        return Error("cannot read the flash file '" + std::string(value) + "'");
    }
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    if (in.bad()) {
        return Error("cannot read the flash file '" + std::string(value) + "'");
    }
    if (bytes.size() > kSimFlashBytes) {
        return Error("the flash file '" + std::string(value) + "' is larger than " +
                     std::to_string(kSimFlashBytes) + " bytes");
    }
    settings.flash = std::move(bytes);
    return {2, {}};
}

#include "sim/board_options.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>

#include "text/hex_text.h"

namespace {

constexpr std::size_t kSiliconIdDigits = 4;
constexpr std::size_t kCountDigits = 9;

bool ParseHex16(std::string_view text, std::uint16_t& value) {
    const std::optional<std::uint32_t> parsed = ParseHexDigits(text, kSiliconIdDigits);
    if (!parsed) {
        return false;
    }
    value = static_cast<std::uint16_t>(*parsed);
    return true;
}

bool ParseCount(std::string_view text, std::uint32_t& value) {
    const std::optional<std::uint32_t> parsed = ParseDecimalDigits(text, kCountDigits);
    if (!parsed || *parsed == 0) {
        return false;
    }
    value = *parsed;
    return true;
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

#include "sim/options/board_options.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "firmware/protocol.h"
#include "text/hex_text.h"

namespace {

constexpr std::size_t kSiliconIdDigits = 4;
constexpr std::size_t kCountDigits = 9;
constexpr std::uint32_t kLongestBitNs = 1'000'000;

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

[[noreturn]] void Refuse(std::string text) {
    throw CLI::ValidationError(std::move(text));
}

void SetCount(std::string_view name, std::string_view value, std::uint32_t& count) {
    if (!ParseCount(value, count)) {
        Refuse(std::string(name) + " wants a count from 1, not '" + std::string(value) + "'");
    }
}

void SetShortestBit(std::string_view value, std::uint32_t& ns) {
    const std::optional<std::uint32_t> parsed = ParseDecimalDigits(value, kCountDigits);
    if (!parsed || *parsed > kLongestBitNs) {
        Refuse("--sim-shortest-bit-ns wants 0 to 1000000 nanoseconds, not '" + std::string(value) +
               "'");
    }
    ns = *parsed;
}

void SetSiliconId(std::string_view value, std::uint16_t& id) {
    if (!ParseHex16(value, id)) {
        Refuse("--sim-id wants 1 to 4 hexadecimal digits, not '" + std::string(value) + "'");
    }
}

// The last of the statuses a fast block request answers.
constexpr std::uint32_t kFastStatuses = AVERLIN_FAST_STATUS_BAD_BLOCK;

void SetFastStatus(std::string_view value, FastModeSettings& fast) {
    const std::optional<std::uint32_t> status = ParseDecimalDigits(value, 1);
    if (!status || *status == 0 || *status > kFastStatuses) {
        Refuse("--sim-fast-status wants a status from 1 to " + std::to_string(kFastStatuses) +
               ", not '" + std::string(value) + "'");
    }
    fast.forcedStatus = static_cast<std::uint8_t>(*status);
}

std::string TooLarge(const std::string& file, std::size_t flashBytes) {
    return "the flash file '" + file + "' is larger than " + std::to_string(flashBytes) + " bytes";
}

// Reads a flash file of at most the chip's flash: only a regular file (a device such as
// /dev/zero never ends), and never more than one byte past the flash, so that any file is
// refused without being read whole.
void SetFlash(const std::string& file, std::vector<std::uint8_t>& flash, std::size_t flashBytes) {
    const std::filesystem::path path{file};
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(path, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        Refuse("the flash file '" + file + "' is not a regular file");
    }
    std::ifstream in{path, std::ios::binary};
    if (!in) {
        Refuse("cannot read the flash file '" + file + "'");
    }
    std::vector<std::uint8_t> bytes(flashBytes + 1);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (in.bad()) {
        Refuse("cannot read the flash file '" + file + "'");
    }
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() > flashBytes) {
        Refuse(TooLarge(file, flashBytes));
    }
    flash = std::move(bytes);
}

// --sim-flash-kb: one of the family's sizes; a --sim-flash file read before must fit it.
void SetFlashKb(std::string_view value, VirtualBoardSettings& settings,
                const std::string& flashFile) {
    const std::optional<std::uint32_t> kb = ParseDecimalDigits(value, 2);
    if (!kb || std::find(std::begin(kSimFlashKbSizes), std::end(kSimFlashKbSizes), *kb) ==
                   std::end(kSimFlashKbSizes)) {
        Refuse("--sim-flash-kb wants 4, 8 or 16, not '" + std::string(value) + "'");
    }
    settings.flashBytes = std::size_t{*kb} * 1024;
    if (settings.flash.size() > settings.flashBytes) {
        Refuse(TooLarge(flashFile, settings.flashBytes));
    }
}

}  // namespace

void RefuseAfterUnknown(const CLI::App& app) {
    if (!app.remaining().empty()) {
        throw CLI::ExtrasError(app.remaining());
    }
}

void PrepareOptionParser(CLI::App& app) {
    app.set_help_flag();
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.add_flag_callback("--help",
                          [&app] {
                              RefuseAfterUnknown(app);
                              throw CLI::CallForHelp();
                          })
        ->trigger_on_parse();
}

void AddVirtualBoardOptions(CLI::App& app, VirtualBoardSettings& settings, bool& given) {
    // Every option acts as it is parsed, so that the first unusable one is the one reported.
    const auto value = [&](const char* name, std::function<void(const std::string&)> set) {
        app.add_option_function<std::string>(name,
                                             [&app, &given, set](const std::string& text) {
                                                 RefuseAfterUnknown(app);
                                                 given = true;
                                                 set(text);
                                             })
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    const auto flag = [&](const char* name, bool& setting) {
        app.add_flag_callback(name,
                              [&app, &given, &setting] {
                                  RefuseAfterUnknown(app);
                                  given = true;
                                  setting = false;
                              })
            ->trigger_on_parse();
    };
    // The file's name, for a --sim-flash-kb after it that the file does not fit.
    auto flashFile = std::make_shared<std::string>();
    value("--sim-flash", [&settings, flashFile](const std::string& file) {
        SetFlash(file, settings.flash, settings.flashBytes);
        *flashFile = file;
    });
    value("--sim-flash-kb", [&settings, flashFile](const std::string& text) {
        SetFlashKb(text, settings, *flashFile);
    });
    value("--sim-id",
          [&settings](const std::string& text) { SetSiliconId(text, settings.siliconId); });
    flag("--sim-no-chip", settings.chipInserted);
    value("--sim-shortest-bit-ns",
          [&settings](const std::string& text) { SetShortestBit(text, settings.shortestBitNs); });
    flag("--sim-no-board", settings.boardPresent);
    value("--sim-refuse-request", [&settings](const std::string& text) {
        SetCount("--sim-refuse-request", text, settings.faults.refuseVendorRequest);
    });
    value("--sim-unplug-at", [&settings](const std::string& text) {
        SetCount("--sim-unplug-at", text, settings.faults.unplugAtTransfer);
    });
    flag("--sim-no-fast-mode", settings.fastMode.present);
    value("--sim-fast-status",
          [&settings](const std::string& text) { SetFastStatus(text, settings.fastMode); });
}

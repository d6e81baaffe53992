#include "cli/options/clock_options.h"

#include <CLI/CLI.hpp>

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>

#include "sim/options/board_options.h"
#include "text/hex_text.h"

namespace {

constexpr std::size_t kMaxDigits = 9;
constexpr std::uint32_t kNsPerMicrosecond = 1000;
constexpr std::uint32_t kMostMicroseconds = 1'000'000;  // a second: the nanoseconds fit
constexpr double kLeastBusyScale = 0.01;
constexpr double kMostBusyScale = 100;

// A plain decimal factor ("0.5", "4"), within the bounds.
std::optional<double> ParseBusyScale(const std::string& text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    if (error != std::errc{} || stop != end || !(value >= kLeastBusyScale) ||
        value > kMostBusyScale) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void AddClockOptions(CLI::App& app, BoardClockSettings& clock, bool& simGiven,
                     bool& settingsGiven) {
    app.add_flag_callback("--sim-clock",
                          [&app, &clock, &simGiven] {
                              RefuseAfterUnknown(app);
                              simGiven = true;
                              clock.on = true;
                          })
        ->trigger_on_parse();
    // A setting acts as it is parsed, so that the first unusable one is the one reported.
    const auto setting = [&](const char* name, std::uint32_t most, std::uint32_t scale,
                             auto& target) {
        app.add_option_function<std::string>(
               name,
               [&app, &simGiven, &settingsGiven, &target, name, most,
                scale](const std::string& text) {
                   RefuseAfterUnknown(app);
                   simGiven = settingsGiven = true;
                   const std::optional<std::uint32_t> value = ParseDecimalDigits(text, kMaxDigits);
                   if (!value || *value > most || (scale == 1 && *value == 0)) {
                       throw CLI::ValidationError(
                           std::string(name) + " wants " +
                           (scale == 1 ? "a rate in Hz from 1" : "0 to 1000000 microseconds") +
                           ", not '" + text + "'");
                   }
                   target = *value * scale;
               })
            ->trigger_on_parse()
            ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    };
    setting("--sim-ifclk", 999'999'999, 1, clock.ifclkHz);
    app.add_option_function<std::string>(
           "--sim-busy-scale",
           [&app, &clock, &simGiven, &settingsGiven](const std::string& text) {
               RefuseAfterUnknown(app);
               simGiven = settingsGiven = true;
               const std::optional<double> scale = ParseBusyScale(text);
               if (!scale) {
                   throw CLI::ValidationError(
                       "--sim-busy-scale wants a factor from 0.01 to 100, "
                       "not '" +
                       text + "'");
               }
               clock.busyTimes = ScaledBusyTimes(kChipTimes, *scale);
           })
        ->trigger_on_parse()
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    setting("--sim-control-us", kMostMicroseconds, kNsPerMicrosecond, clock.costs.controlNs);
    setting("--sim-bulk-us", kMostMicroseconds, kNsPerMicrosecond, clock.costs.bulkNs);
    setting("--sim-packet-us", kMostMicroseconds, kNsPerMicrosecond, clock.costs.bulkPacketNs);
}

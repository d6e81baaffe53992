#include "cli/options/issp_clock_option.h"

#include "board/issp_clock.h"
#include "text/hex_text.h"

namespace {

constexpr std::size_t kMostDigits = 9;
constexpr std::string_view kOption = "--issp-clock-khz";

std::string IfclkText() {
    return std::to_string(kFastestIfclkHz / 1'000'000) + " MHz";
}

// The described rate in kHz with one decimal: "125.3".
std::string DescribedKhzText() {
    const std::uint32_t tenths = (DescribedIsspRateHz() + 50) / 100;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace

std::string IsspClockHelp() {
    const IsspKhzRange range = ExpressibleIsspKhz();
    return "  --issp-clock-khz N with --fast: the chip's ISSP clock at N kHz (" +
           std::to_string(range.slowest) + " to " + std::to_string(range.fastest) +
           "; the nearest\n"
           "                     the " +
           IfclkText() + " GPIF clock gives) instead of the described " + DescribedKhzText() +
           " kHz;\n"
           "                     a faster clock is untried on a real board\n";
}

std::optional<std::uint32_t> ParseIsspClockKhz(std::string_view text, std::string& error) {
    const std::optional<std::uint32_t> khz = ParseDecimalDigits(text, kMostDigits);
    if (!khz) {
        error = std::string(kOption) + " wants a rate in kHz, not '" + std::string(text) + "'";
        return std::nullopt;
    }
    if (IsspWaveformsForKhz(*khz)) {
        return khz;
    }
    const IsspKhzRange range = ExpressibleIsspKhz();
    const std::string asked = std::string(kOption) + " " + std::to_string(*khz) + ": ";
    if (*khz < range.slowest) {
        error = asked +
                "too slow for the GPIF's waveforms (a state would last more than the 255 "
                "IFCLK cycles its length holds); the slowest is " +
                std::to_string(range.slowest) + " kHz";
    } else {
        error = asked +
                "too fast for the GPIF's waveforms (a state would last less than one IFCLK "
                "cycle at " +
                IfclkText() + "); the fastest is " + std::to_string(range.fastest) + " kHz";
    }
    return std::nullopt;
}

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// --issp-clock-khz N: the ISSP clock of --fast at N kHz, through send and read waveforms derived
// from the described ones (board/issp_clock.h).

// The option's lines in --help, with the rates the waveforms can give.
std::string IsspClockHelp();

// The rate of `text` (decimal kHz) when the waveforms can give it; otherwise nothing, and `error`
// says what is wrong, naming the slowest or the fastest rate.
std::optional<std::uint32_t> ParseIsspClockKhz(std::string_view text, std::string& error);

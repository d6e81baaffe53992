#pragma once

// Two logs of what the virtual chip decoded, compared event by event; a difference names the
// first event that differs, with a few before it, so that a failure says where the wires parted.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

#include "sim/engine/chip_log.h"

inline std::string ChipEventText(const ChipEvent& e) {
    char text[96];
    const auto block = [&](const char* what) {
        std::string line = what;
        char field[8];
        std::snprintf(field, sizeof field, " %02X:", e.block);
        line += field;
        for (std::uint8_t b : e.bytes) {
            std::snprintf(field, sizeof field, " %02X", b);
            line += field;
        }
        return line;
    };
    switch (e.kind) {
        case ChipEventKind::kLaunch:
            return "launch";
        case ChipEventKind::kSramWrite:
            std::snprintf(text, sizeof text, "sram %02X = %02X", e.address, e.data);
            return text;
        case ChipEventKind::kRegisterWrite:
            std::snprintf(text, sizeof text, "reg %02X = %02X", e.address, e.data);
            return text;
        case ChipEventKind::kCall:
        case ChipEventKind::kRefusedCall:
            std::snprintf(text, sizeof text, "%s %02X number=%02X pointer=%02X",
                          e.kind == ChipEventKind::kCall ? "call" : "refused call", e.address,
                          e.data, e.pointer);
            return text;
        case ChipEventKind::kBlockWritten:
            return block("block written");
        case ChipEventKind::kBlockRead:
            return block("block read");
        case ChipEventKind::kErased:
            return "erased";
        case ChipEventKind::kIdleBits:
            return "idle bits " + std::to_string(e.idleBits);
        case ChipEventKind::kByteRead:
            std::snprintf(text, sizeof text, "byte read %02X = %02X", e.address, e.data);
            return text;
    }
    return "?";
}

// The events of `log` that `keep` selects, in order.
inline ChipLog ChipEventsWhere(const ChipLog& log,
                               const std::function<bool(const ChipEvent&)>& keep) {
    ChipLog out;
    std::copy_if(log.begin(), log.end(), std::back_inserter(out), keep);
    return out;
}

inline testing::AssertionResult SameChipLog(const ChipLog& expected, const ChipLog& actual) {
    const std::size_t common = std::min(expected.size(), actual.size());
    const auto differ = std::mismatch(
        expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(common), actual.begin());
    const auto at = static_cast<std::size_t>(differ.first - expected.begin());
    if (at == common && expected.size() == actual.size()) {
        return testing::AssertionSuccess();
    }
    auto failure = testing::AssertionFailure();
    failure << "the logs part at event " << at << " of " << expected.size() << " expected, "
            << actual.size() << " seen\n";
    for (std::size_t i = at >= 3 ? at - 3 : 0; i < at; ++i) {
        failure << "  both     " << i << ": " << ChipEventText(expected[i]) << "\n";
    }
    failure << "  expected " << at << ": "
            << (at < expected.size() ? ChipEventText(expected[at]) : "(the end)") << "\n";
    failure << "  seen     " << at << ": "
            << (at < actual.size() ? ChipEventText(actual[at]) : "(the end)");
    return failure;
}

#pragma once

// Which virtual board a test binary runs on: the instant board, or Fx2Board (the firmware in the
// loop) when CTest sets AVERLIN_SIM_BOARD=fx2 (an FX2LP) or fx2-8k (an FX2 with 8 KB of code RAM)
// for the further runs of a binary added ON_BOTH_BOARDS (tests/CMakeLists.txt).

#include <cstdlib>
#include <memory>
#include <string_view>

#include "sim/fx2/fx2_board.h"
#include "sim/instant/virtual_board.h"

inline std::string_view BoardUnderTest() {
    const char* board = std::getenv("AVERLIN_SIM_BOARD");
    return board != nullptr ? std::string_view(board) : std::string_view();
}

inline bool Fx2BoardUnderTest() {
    return BoardUnderTest() == "fx2" || BoardUnderTest() == "fx2-8k";
}

inline std::unique_ptr<VirtualBoard> MakeBoardUnderTest(const VirtualBoardSettings& settings) {
    if (BoardUnderTest() == "fx2-8k") {
        return std::make_unique<Fx2Board>(settings, Fx2EepromSettings{}, Fx2CodeRam::k8K);
    }
    return MakeVirtualBoard(Fx2BoardUnderTest(), settings);
}

#pragma once

// Which virtual board a test binary runs on: the instant board, or Fx2Board (the firmware in the
// loop) when CTest sets AVERLIN_SIM_BOARD=fx2 for the second run of a binary added
// ON_BOTH_BOARDS (tests/CMakeLists.txt).

#include <cstdlib>
#include <memory>
#include <string_view>

#include "sim/fx2_board.h"
#include "sim/virtual_board.h"

inline bool Fx2BoardUnderTest() {
    const char* board = std::getenv("AVERLIN_SIM_BOARD");
    return board != nullptr && std::string_view(board) == "fx2";
}

inline std::unique_ptr<VirtualBoard> MakeBoardUnderTest(const VirtualBoardSettings& settings) {
    return MakeVirtualBoard(Fx2BoardUnderTest(), settings);
}

#pragma once

#include <string>
#include <string_view>

#include "ui/layout_table.h"

// What averlin-sim adds to the window's caption, so that beside the window on the real board it
// is never taken for it. The real window keeps its caption as the layout table gives it.
inline constexpr std::string_view kVirtualBoardCaptionSuffix = " (virtual board)";

inline std::string VirtualBoardCaption() {
    return std::string(layout::Window().caption) + std::string(kVirtualBoardCaptionSuffix);
}

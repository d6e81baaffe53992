#include "cli/boards/board_listing.h"

#include <nlohmann/json.hpp>

#include <cstdio>

namespace {

std::string Hex4(std::uint16_t value) {
    char text[5];
    std::snprintf(text, sizeof text, "%04X", static_cast<unsigned>(value));
    return text;
}

}  // namespace

std::string ListingLine(const BoardListing& board) {
    return board.key + "  " + Hex4(board.vendorId) + ":" + Hex4(board.productId) + "  " +
           board.firmware + "  " + board.driver + "  " + board.speed + " speed";
}

std::string ListingJson(std::span<const BoardListing> boards) {
    nlohmann::json list = nlohmann::json::array();
    for (const BoardListing& board : boards) {
        list.push_back({{"key", board.key},
                        {"port", board.portPath},
                        {"vendor_id", Hex4(board.vendorId)},
                        {"product_id", Hex4(board.productId)},
                        {"firmware", board.firmware},
                        {"driver", board.driver},
                        {"speed", board.speed}});
    }
    return list.dump(2) + "\n";
}

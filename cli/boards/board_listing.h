#pragma once

#include <span>
#include <string>

#include "board/real/board_listing.h"

// One line: key, VVVV:PPPP, firmware, driver, speed, separated by two spaces.
std::string ListingLine(const BoardListing& board);

// Every board as one JSON array of objects (key, port, vendor_id, product_id as "VVVV",
// firmware, driver, speed), with a line end.
std::string ListingJson(std::span<const BoardListing> boards);

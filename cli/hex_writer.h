#pragma once

#include <filesystem>
#include <string>

#include "image/target_image.h"

// The image as Intel HEX: one data record of 64 bytes per block, addresses 0000 to 3FC0, then
// the end-of-file record; lines end with CR LF, as the loader reads them.
std::string FormatHexImage(const TargetImage& image);

// Writes `text` into a new file at `path`; refuses (false, with `error` set) when the file
// exists already or cannot be written whole, and then leaves no file of its own behind.
bool WriteNewFile(const std::filesystem::path& path, const std::string& text, std::string& error);

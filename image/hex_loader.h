#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "image/target_image.h"
#include "platform/host.h"

// The loader's window-wide state, owned by the main window.
struct HexLoadState {
    TargetImage& targetImage;
    bool& hexEnded;
    std::int32_t& lastResult;
};

// One record line without its line end. -1: not a record (no ":" first, or a data record that
// reaches past the image or is shorter than its byte count); 0: the data had ended, or a non-data
// record ends it now; otherwise the byte count of the data record just stored.
std::int16_t ParseHexLine(std::string_view line, HexLoadState state);

// Loads the selected file into the image. 0: read to its end; -1: not a HEX file, or the file
// cannot be opened or read (a message was shown); -2: no file selected (a message was shown).
std::int16_t LoadHexFile(std::string_view selectedFileName, const std::filesystem::path& hexPath,
                         HexLoadState state, Host& host);

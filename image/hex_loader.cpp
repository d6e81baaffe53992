#include "image/hex_loader.h"

#include <cstddef>
#include <fstream>
#include <istream>
#include <string>

#include "image/hex_lines.h"
#include "image/hex_record.h"
#include "platform/messages.h"
#include "text/hex_text.h"

namespace {

constexpr std::uint8_t kImageFill = 0x30;

// A field's value; the part of a field beyond the end of the line reads as nothing.
std::uint32_t ReadField(std::string_view line, std::size_t pos, std::size_t width) {
    return pos < line.size() ? ReadHexText(line.substr(pos, width)) : 0;
}

void ShowCannotOpen(const std::filesystem::path& hexPath, Host& host) {
    std::string text(messages::kCannotOpenFile);
    text += '\n';
    for (const char8_t c : hexPath.u8string()) {
        text += static_cast<char>(c);
    }
    host.ShowMessageBox(text, messages::kAppCaption);
}

}  // namespace

std::int16_t ParseHexLine(std::string_view line, HexLoadState state) {
    if (line.empty() || line.front() != kRecordStart) {
        return -1;
    }
    if (state.hexEnded) {
        return 0;
    }
    const std::uint32_t count = ReadField(line, kCountPos, 2);
    const std::uint32_t address = ReadField(line, kAddressPos, 4);
    if (ReadField(line, kTypePos, 2) != static_cast<std::uint32_t>(RecordType::kData)) {
        state.hexEnded = true;
        return 0;
    }
    // A record is stored whole or not at all: never past the image, never with missing bytes.
    if (line.size() < kDataPos + 2 * count) {
        return -1;
    }
    if (count > 0 && address + count > state.targetImage.size()) {
        return -1;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        state.targetImage[address + i] =
            static_cast<std::uint8_t>(ReadField(line, kDataPos + 2 * i, 2));
    }
    return static_cast<std::int16_t>(count);
}

std::int16_t LoadHexFile(std::string_view selectedFileName, const std::filesystem::path& hexPath,
                         HexLoadState state, Host& host) {
    if (selectedFileName.empty()) {
        host.ShowMessageBox(messages::kNoFileSelected, messages::kAppCaption);
        return -2;
    }
    // Binary, so that the line ends are the reader's to find on every platform.
    std::ifstream file(hexPath, std::ios::binary);
    HexLineReader lines(file);
    if (!file.is_open() || !lines.Start()) {
        ShowCannotOpen(hexPath, host);
        return -1;
    }

    state.targetImage.fill(kImageFill);
    state.hexEnded = false;
    std::string_view line;
    while (lines.Next(line)) {
        const std::int16_t result = ParseHexLine(line, state);
        state.lastResult = result;
        if (result < 0) {
            file.close();
            host.ShowMessageBox(messages::kNotHexFile, messages::kAppCaption);
            return -1;
        }
    }
    if (lines.ReadFailed()) {
        file.close();
        ShowCannotOpen(hexPath, host);
        return -1;
    }
    return 0;
}

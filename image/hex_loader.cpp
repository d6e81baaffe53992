#include "image/hex_loader.h"

#include <array>
#include <cstddef>
#include <fstream>
#include <istream>
#include <string>

#include "platform/messages.h"
#include "text/hex_text.h"

namespace {

constexpr std::uint8_t kImageFill = 0x30;
constexpr std::uint32_t kDataRecord = 0x00;

// Character positions (from 0) of a record's fields.
constexpr std::size_t kCountPos = 1;
constexpr std::size_t kAddressPos = 3;
constexpr std::size_t kTypePos = 7;
constexpr std::size_t kDataPos = 9;

// The most characters of a line that a record can use: ":", the header and 255 data bytes.
// Nothing after the data is read, so the loader keeps no more of a line than this.
constexpr std::size_t kLongestRecordUse = kDataPos + 2 * 255;

// A field's value; the part of a field beyond the end of the line reads as nothing.
std::uint32_t ReadField(std::string_view line, std::size_t pos, std::size_t width) {
    return pos < line.size() ? ReadHexText(line.substr(pos, width)) : 0;
}

// Splits a stream into lines, chunk by chunk. LF, CR and CR LF each end a line; a last line
// without a line end is a line too. Of each line only the first kLongestRecordUse characters
// are kept, so memory stays the same whatever the file holds.
class LineReader {
public:
    explicit LineReader(std::istream& in) : in_(in) {}

    // Reads the first chunk. False when the stream cannot be read at all.
    bool Start() { return FillChunk() || !in_.bad(); }

    // The next line without its line end, valid until the next call; false at the end of the
    // stream or on a read error (see ReadFailed).
    bool Next(std::string_view& line) {
        std::size_t kept = 0;
        bool started = false;
        while (pos_ < end_ || FillChunk()) {
            const char c = chunk_[pos_++];
            if (crEnded_) {
                crEnded_ = false;
                if (c == '\n') {
                    continue;  // the LF of a CR LF
                }
            }
            if (c == '\n' || c == '\r') {
                crEnded_ = c == '\r';
                line = {line_.data(), kept};
                return true;
            }
            started = true;
            if (kept < line_.size()) {
                line_[kept++] = c;
            }
        }
        line = {line_.data(), kept};
        return started;
    }

    bool ReadFailed() const { return in_.bad(); }

private:
    bool FillChunk() {
        pos_ = 0;
        end_ = 0;
        if (!in_.good()) {
            return false;
        }
        in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
        end_ = static_cast<std::size_t>(in_.gcount());
        return end_ > 0;
    }

    std::istream& in_;
    std::array<char, 4096> chunk_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    bool crEnded_ = false;  // the last line ended with a CR; a LF right after it is its pair
    std::array<char, kLongestRecordUse> line_{};
};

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
    if (line.empty() || line.front() != ':') {
        return -1;
    }
    if (state.hexEnded) {
        return 0;
    }
    const std::uint32_t count = ReadField(line, kCountPos, 2);
    const std::uint32_t address = ReadField(line, kAddressPos, 4);
    if (ReadField(line, kTypePos, 2) != kDataRecord) {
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
    LineReader lines(file);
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

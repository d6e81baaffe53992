#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <string_view>

// The most characters a record line can have: ":", count, address, type, 255 data bytes and the
// checksum, two digits each.
inline constexpr std::size_t kLongestRecordLine = 1 + 2 * (1 + 2 + 1 + 255 + 1);

// Splits a stream into lines, chunk by chunk, the one way every reader of HEX files here does:
// LF, CR and CR LF each end a line; a last line without a line end is a line too. Of each line
// only the first kLongestRecordLine characters are kept, so memory stays the same whatever the
// file holds; Length() tells how long the line really was.
class HexLineReader {
public:
    explicit HexLineReader(std::istream& in) : in_(in) {}

    // Reads the first chunk. False when the stream cannot be read at all.
    bool Start();

    // The next line without its line end, valid until the next call; false at the end of the
    // stream or on a read error (see ReadFailed).
    bool Next(std::string_view& line);

    // The whole length of the line Next gave last, beyond what was kept.
    std::size_t Length() const { return length_; }
    bool ReadFailed() const { return in_.bad(); }

private:
    bool FillChunk();

    std::istream& in_;
    std::array<char, 4096> chunk_{};
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    std::size_t length_ = 0;
    bool crEnded_ = false;  // the last line ended with a CR; a LF right after it is its pair
    std::array<char, kLongestRecordLine> line_{};
};

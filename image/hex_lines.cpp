#include "image/hex_lines.h"

bool HexLineReader::Start() {
    return FillChunk() || !in_.bad();
}

bool HexLineReader::Next(std::string_view& line) {
    std::size_t kept = 0;
    length_ = 0;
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
        ++length_;
        if (kept < line_.size()) {
            line_[kept++] = c;
        }
    }
    line = {line_.data(), kept};
    return started;
}

bool HexLineReader::FillChunk() {
    pos_ = 0;
    end_ = 0;
    if (!in_.good()) {
        return false;
    }
    in_.read(chunk_.data(), static_cast<std::streamsize>(chunk_.size()));
    end_ = static_cast<std::size_t>(in_.gcount());
    return end_ > 0;
}

#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "text/hex_text.h"

// A text of at most Capacity characters that lives as long as its owner, so that texts can be
// put together while a command runs without allocating. Whatever does not fit is cut off.
template <std::size_t Capacity>
class TextBuffer {
public:
    TextBuffer& Clear() {
        size_ = 0;
        return *this;
    }

    TextBuffer& Append(std::string_view text) {
        const std::size_t room = Capacity - size_;
        const std::size_t n = std::min(room, text.size());
        std::copy_n(text.data(), n, chars_.data() + size_);
        size_ += n;
        return *this;
    }

    // Appends HEX2(v).
    TextBuffer& AppendHex2(std::uint32_t v) {
        std::array<char, 2> digits{};
        return Append(Hex2(v, digits));
    }

    // Makes the text what `fill` writes: it gets the whole buffer, writes from its start and
    // returns the part written, as TextPanel::GetText and the buffer form of FormatHexDump do.
    template <typename Fill>
    TextBuffer& Assign(Fill&& fill) {
        const std::string_view written = fill(std::span<char>(chars_));
        size_ = std::min(written.size(), Capacity);
        return *this;
    }

    std::string_view View() const { return {chars_.data(), size_}; }

private:
    std::array<char, Capacity> chars_{};
    std::size_t size_ = 0;
};

#include "ui/win32/wide_text.h"

#include <windows.h>

#include <algorithm>
#include <cstddef>

namespace {

bool IsContinuationByte(char c) {
    return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u;
}

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int wideSize = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(wideSize), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, wide.data(), wideSize);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
    if (text.empty()) {
        return {};
    }
    const int size = static_cast<int>(text.size());
    const int narrowSize =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(narrowSize), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), narrowSize, nullptr, nullptr);
    return narrow;
}

std::string_view CopyAsUtf8(std::wstring_view text, std::span<char> buffer) {
    const std::string utf8 = Utf8FromWide(text);
    std::size_t n = std::min(buffer.size(), utf8.size());
    // Never leave half a character at the cut.
    if (n < utf8.size()) {
        while (n > 0 && IsContinuationByte(utf8[n])) {
            --n;
        }
    }
    std::copy_n(utf8.data(), n, buffer.data());
    return {buffer.data(), n};
}

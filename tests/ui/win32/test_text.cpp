#include "test_text.h"

#include <filesystem>

std::wstring Utf16(std::string_view utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end())).wstring();
}

std::string Utf8(const std::wstring& utf16) {
    const std::u8string text = std::filesystem::path(utf16).u8string();
    return std::string(text.begin(), text.end());
}

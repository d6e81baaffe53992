#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// averlin-cli keeps its arguments as UTF-8 on every platform. A path made from a narrow string
// would read it in the system's code page on Windows, so every file named on the command line
// becomes a path through these.

inline std::filesystem::path PathFromUtf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string Utf8FromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

#pragma once

#include <span>
#include <string>
#include <string_view>

// The system's texts are UTF-8; Win32's wide functions take UTF-16. Both sides use CR LF.

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

// Copies the UTF-8 of `text` into `buffer`, cut to fit at a character boundary, and returns the
// part written.
std::string_view CopyAsUtf8(std::wstring_view text, std::span<char> buffer);

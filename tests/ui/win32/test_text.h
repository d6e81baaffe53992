#pragma once

#include <string>
#include <string_view>

// UTF-8 and UTF-16 through the standard library's own conversion, independent of the shell's.
std::wstring Utf16(std::string_view utf8);
std::string Utf8(const std::wstring& utf16);

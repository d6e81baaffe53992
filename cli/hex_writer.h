#pragma once

#include <filesystem>
#include <string>

// Writes `text` into a new file at `path`; refuses (false, with `error` set) when the file
// exists already or cannot be written whole, and then leaves no file of its own behind.
bool WriteNewFile(const std::filesystem::path& path, const std::string& text, std::string& error);

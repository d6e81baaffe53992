#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Files that averlin-cli makes are never made over another file: each is written whole into a
// temporary file beside it and then linked into place, which fails when the name exists, so a
// file that someone made meanwhile is never replaced and a half-written file never has the name.

// Whether a new file can be made in the folder that would hold `path`: a temporary file is made
// there and removed again. False with `error` set when not.
bool CanMakeFileBeside(const std::filesystem::path& path, std::string& error);

// Writes `text` into a new file at `path`; refuses (false, with `error` set) when the file exists
// already, even if it was made while this ran, or when it cannot be written whole. Leaves no
// file of its own behind when it refuses.
bool WriteNewFile(const std::filesystem::path& path, std::string_view text, std::string& error);

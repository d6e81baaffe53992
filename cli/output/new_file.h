#pragma once

#include <cstddef>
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

// The file-system calls that the two functions above make, one entry each, so that a test can
// see them and their order (that the data is synced before the file gets its name) or act in
// the middle of one (a signal during a write). Nothing but tests changes the table.
struct NewFileCalls {
    int (*openNew)(const std::filesystem::path& path);  // a new file, never an existing one
    long long (*write)(int fd, const char* data, std::size_t size);  // bytes written, or -1
    bool (*sync)(int fd);                                            // the data on the disk
    bool (*close)(int fd);
    // Gives `temporary` the name `path` only if nothing has it; errno set when it fails.
    bool (*linkIntoPlace)(const std::filesystem::path& temporary,
                          const std::filesystem::path& path);
};

NewFileCalls& NewFileSystem();

#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

// The production log of --log FILE: JSON Lines, one object per command per board, appended.
// Each line goes to the file in one write of a file opened for appending, so that the boards of
// one run and several runs at once may share one file without a line cutting into another.

// What one command on one board did.
struct LogEntry {
    std::chrono::system_clock::time_point start;  // `time`: when the command began, in UTC
    std::string board;                            // the board's key; empty: none known
    std::string serial;                           // empty: not known
    std::string command;                          // the command word
    std::string file;                             // the command's file; empty: none
    std::optional<std::uint16_t> fileChecksum;    // the 16-bit sum of the file's image
    std::optional<std::uint8_t> chipId;           // the chip's ID as the run last read it
    std::string result;                           // the exit status's text
    int exitStatus = 0;
    double seconds = 0;
};

// The entry as one JSON object and a line end: time (ISO 8601, UTC, milliseconds), board,
// serial, command, file, file_checksum ("2B2E"), chip_id ("0A"), result, exit_status, seconds;
// what is not known is null.
std::string LogLine(const LogEntry& entry);

// "2027-01-04T15:40:12.345Z"
std::string IsoUtcTime(std::chrono::system_clock::time_point time);

class ProductionLog {
public:
    // Opens (or makes) the file for appending; null with `error` set when it cannot.
    static std::unique_ptr<ProductionLog> Open(const std::filesystem::path& path,
                                               std::string& error);
    ~ProductionLog();
    ProductionLog(const ProductionLog&) = delete;
    ProductionLog& operator=(const ProductionLog&) = delete;

    // Appends the entry's line in one write; false when it was not written whole.
    bool Append(const LogEntry& entry);

private:
    explicit ProductionLog(std::intptr_t handle) : handle_(handle) {}
    std::intptr_t handle_;  // a file descriptor, or a Windows HANDLE
};

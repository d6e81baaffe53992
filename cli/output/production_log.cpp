#include "cli/output/production_log.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <system_error>

#include "text/hex_text.h"

namespace {

nlohmann::ordered_json ChecksumOrNull(const std::optional<std::uint16_t>& sum) {
    if (!sum) {
        return nullptr;
    }
    std::array<char, 4> digits{};
    return std::string(Hex4(*sum, digits));
}

nlohmann::ordered_json IdOrNull(const std::optional<std::uint8_t>& id) {
    if (!id) {
        return nullptr;
    }
    std::array<char, 2> digits{};
    return std::string(Hex2(*id, digits));
}

nlohmann::ordered_json TextOrNull(const std::string& text) {
    return text.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(text);
}

}  // namespace

std::string IsoUtcTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()) % 1000;
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis.count()));
    return text;
}

std::string LogLine(const LogEntry& entry) {
    const nlohmann::ordered_json line = {
        {"time", IsoUtcTime(entry.start)},    {"board", TextOrNull(entry.board)},
        {"serial", TextOrNull(entry.serial)}, {"command", entry.command},
        {"file", TextOrNull(entry.file)},     {"file_checksum", ChecksumOrNull(entry.fileChecksum)},
        {"chip_id", IdOrNull(entry.chipId)},  {"result", entry.result},
        {"exit_status", entry.exitStatus},    {"seconds", entry.seconds},
    };
    // Names of files as they came in may hold bytes that are not UTF-8: replaced, never thrown.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::unique_ptr<ProductionLog> ProductionLog::Open(const std::filesystem::path& path,
                                                   std::string& error) {
#ifdef _WIN32
    // FILE_APPEND_DATA without FILE_WRITE_DATA: every write goes to the file's end as one piece.
    const HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        error =
            "cannot be opened for appending (Windows error " + std::to_string(GetLastError()) + ")";
        return nullptr;
    }
    return std::unique_ptr<ProductionLog>(new ProductionLog(reinterpret_cast<std::intptr_t>(file)));
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot be opened for appending (" + std::generic_category().message(errno) + ")";
        return nullptr;
    }
    return std::unique_ptr<ProductionLog>(new ProductionLog(fd));
#endif
}

ProductionLog::~ProductionLog() {
#ifdef _WIN32
    CloseHandle(reinterpret_cast<HANDLE>(handle_));
#else
    ::close(static_cast<int>(handle_));
#endif
}

bool ProductionLog::Append(const LogEntry& entry) {
    const std::string line = LogLine(entry);
#ifdef _WIN32
    DWORD written = 0;
    return WriteFile(reinterpret_cast<HANDLE>(handle_), line.data(),
                     static_cast<DWORD>(line.size()), &written, nullptr) != 0 &&
           written == line.size();
#else
    ssize_t written = 0;
    do {
        written = ::write(static_cast<int>(handle_), line.data(), line.size());
    } while (written < 0 && errno == EINTR);
    return written == static_cast<ssize_t>(line.size());
#endif
}

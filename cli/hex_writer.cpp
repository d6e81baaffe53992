#include "cli/hex_writer.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "image/hex_text.h"

namespace {

constexpr std::uint32_t kRecordData = 0x00;

#ifndef O_BINARY
constexpr int O_BINARY = 0;
#endif

void AppendHex2(std::string& out, std::uint32_t v) {
    std::array<char, 2> digits{};
    out += Hex2(v, digits);
}

}  // namespace

std::string FormatHexImage(const TargetImage& image) {
    std::string text;
    text.reserve(kBlockCount * (1 + 2 * (4 + kBlockSize) + 2) + 13);
    for (std::size_t block = 0; block < kBlockCount; ++block) {
        const auto address = static_cast<std::uint32_t>(block * kBlockSize);
        std::uint32_t sum = static_cast<std::uint32_t>(kBlockSize) + (address >> 8) +
                            (address & 0xFF) + kRecordData;
        text += ':';
        AppendHex2(text, static_cast<std::uint32_t>(kBlockSize));
        std::array<char, 4> digits{};
        text += Hex4(address, digits);
        AppendHex2(text, kRecordData);
        for (std::size_t i = 0; i < kBlockSize; ++i) {
            const std::uint8_t byte = image[address + i];
            AppendHex2(text, byte);
            sum += byte;
        }
        AppendHex2(text, (0x100 - (sum & 0xFF)) & 0xFF);  // two's complement of the sum
        text += "\r\n";
    }
    text += ":00000001FF\r\n";
    return text;
}

bool WriteNewFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    // O_EXCL: the open itself fails when the file exists, so nothing is ever overwritten.
    const int fd = ::open(path.string().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_BINARY, 0644);
    if (fd < 0) {
        error = path.string() + ": " + std::strerror(errno);
        return false;
    }
    std::size_t done = 0;
    bool written = true;
    while (done < text.size()) {
        const auto chunk = static_cast<unsigned>(std::min<std::size_t>(text.size() - done, 65536));
        const auto n = ::write(fd, text.data() + done, chunk);
        if (n <= 0) {
            written = false;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    const bool closed = ::close(fd) == 0;
    if (!written || !closed) {
        error = path.string() + ": could not be written whole";
        std::remove(path.string().c_str());
        return false;
    }
    return true;
}

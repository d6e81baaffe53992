#include "cli/hex_writer.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

#ifndef O_BINARY
constexpr int O_BINARY = 0;
#endif

}  // namespace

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

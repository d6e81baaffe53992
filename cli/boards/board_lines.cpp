#include "cli/boards/board_lines.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <array>
#include <string_view>

namespace {

constexpr unsigned kPipeBytes = 65536;

bool MakePipe(int (&ends)[2]) {
#ifdef _WIN32
    return _pipe(ends, kPipeBytes, _O_BINARY) == 0;
#else
    return pipe(ends) == 0;
#endif
}

long ReadSome(int fd, char* buffer, std::size_t size) {
#ifdef _WIN32
    return _read(fd, buffer, static_cast<unsigned>(size));
#else
    return static_cast<long>(read(fd, buffer, size));
#endif
}

void CloseFd(int fd) {
#ifdef _WIN32
    _close(fd);
#else
    close(fd);
#endif
}

std::FILE* OpenWriter(int fd) {
#ifdef _WIN32
    return _fdopen(fd, "wb");
#else
    return fdopen(fd, "w");
#endif
}

}  // namespace

BoardLines::BoardLines(std::FILE* to, std::string key) : to_(to), prefix_(std::move(key) + ": ") {
    int ends[2] = {-1, -1};
    if (!MakePipe(ends)) {
        failed_ = true;
        return;
    }
    writer_ = OpenWriter(ends[1]);
    if (writer_ == nullptr) {
        CloseFd(ends[0]);
        CloseFd(ends[1]);
        failed_ = true;
        return;
    }
    readEnd_ = ends[0];
}

BoardLines::~BoardLines() {
    Close();
}

void BoardLines::Start() {
    // Once, whether the run starts it or the board's own Close() comes first.
    std::call_once(started_, [this] {
        if (readEnd_ >= 0) {
            pump_ = std::thread([this] { Pump(readEnd_); });
        }
    });
}

void BoardLines::Close() {
    Start();
    if (writer_ != nullptr) {
        std::fclose(writer_);
        writer_ = nullptr;
    }
    if (pump_.joinable()) {
        pump_.join();
    }
}

void BoardLines::Pump(int readEnd) {
    std::array<char, kPipeBytes / 4> buffer{};
    // Prefixed text read so far; only whole lines leave it, so that a line of one board is never
    // cut by another's.
    std::string lines;
    bool lineOpen = false;  // the last byte read was not a line end
    const auto writeOut = [this, &lines](std::size_t length) {
        if (length == 0) {
            return;
        }
        if (std::fwrite(lines.data(), 1, length, to_) != length || std::fflush(to_) != 0) {
            failed_ = true;
        }
        lines.erase(0, length);
    };
    for (;;) {
        const long n = ReadSome(readEnd, buffer.data(), buffer.size());
        if (n <= 0) {
            break;
        }
        for (const char c : std::string_view(buffer.data(), static_cast<std::size_t>(n))) {
            if (!lineOpen) {
                lines += prefix_;
            }
            lines.push_back(c);
            lineOpen = c != '\n';
        }
        writeOut(lines.rfind('\n') + 1);  // npos + 1 is 0: no whole line yet
    }
    if (lineOpen) {
        lines.push_back('\n');
    }
    writeOut(lines.size());
    CloseFd(readEnd);
}

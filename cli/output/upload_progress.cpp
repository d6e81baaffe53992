#include "cli/output/upload_progress.h"

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
constexpr const char* kNullDevice = "NUL";

bool IsTerminal(std::FILE* stream) {
    return _isatty(_fileno(stream)) != 0;
}
#else
constexpr const char* kNullDevice = "/dev/null";

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) != 0;
}
#endif

}  // namespace

UploadProgressStream::UploadProgressStream(std::FILE* err, bool quiet)
    : err_(err),
      discard_(quiet ? std::fopen(kNullDevice, "w") : nullptr),
      progress_(Get(), IsTerminal(Get())) {}

UploadProgressStream::~UploadProgressStream() {
    if (discard_ != nullptr) {
        std::fclose(discard_);
    }
}

void UploadProgress::UploadStarted() {
    std::fputs("averlin-cli: a blank FX2 board answers from its boot ROM: loading the firmware\n",
               err_);
    std::fflush(err_);
}

void UploadProgress::WaitingForBoard(int elapsedMilliseconds) {
    if (!terminal_) {
        return;
    }
    std::fprintf(err_,
                 "\raverlin-cli: waiting for the board to come back with the firmware %d.%d s",
                 elapsedMilliseconds / 1000, elapsedMilliseconds % 1000 / 100);
    std::fflush(err_);
    waitShown_ = true;
}

void UploadProgress::UploadEnded(OpenFailure result, Fx2LoadFailure /*load*/) {
    if (waitShown_) {
        std::fputc('\n', err_);
        waitShown_ = false;
    }
    if (result == OpenFailure::kNone) {
        std::fputs("averlin-cli: the board is back and runs the firmware\n", err_);
    }
    std::fflush(err_);
}

#pragma once

#include <cstdio>

#include "board/fx2/fx2_upload.h"

// The firmware upload on the command line's error stream: a line when it starts, the time waited
// for the board on a terminal (rewritten in place), a line when the board is back. A failure ends
// the line only; the open's failure report says what failed.
class UploadProgress final : public Fx2UploadObserver {
public:
    UploadProgress(std::FILE* err, bool terminal) : err_(err), terminal_(terminal) {}

    void UploadStarted() override;
    void WaitingForBoard(int elapsedMilliseconds) override;
    void UploadEnded(OpenFailure result, Fx2LoadFailure load) override;

private:
    std::FILE* err_;
    bool terminal_;
    bool waitShown_ = false;  // a waiting line is on the terminal, not yet ended
};

// Where a run shows the upload: its error stream or, with --quiet, a stream that keeps nothing
// (the null device; the error stream again should it not open), and the UploadProgress that
// writes there, for the real board's observer. Failures do not depend on it: the open's failure
// report, which the run prints in every mode, says what failed.
class UploadProgressStream {
public:
    UploadProgressStream(std::FILE* err, bool quiet);
    ~UploadProgressStream();
    UploadProgressStream(const UploadProgressStream&) = delete;
    UploadProgressStream& operator=(const UploadProgressStream&) = delete;

    std::FILE* Get() const { return discard_ != nullptr ? discard_ : err_; }
    // The progress on Get(), its waiting line rewritten in place when that is a terminal.
    Fx2UploadObserver& Progress() { return progress_; }

private:
    std::FILE* err_;
    std::FILE* discard_ = nullptr;
    UploadProgress progress_;
};

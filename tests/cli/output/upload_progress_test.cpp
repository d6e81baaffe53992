// How averlin-cli shows a blank board's firmware upload: on the error stream, the wait rewritten
// in place on a terminal; nothing at all with --quiet, whose run still prints the open's failure
// report.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "cli/output/upload_progress.h"
#include "support/stream_text.h"

namespace {

// One upload that ends `result`, shown as a run with `quiet` shows it on a terminal.
std::string Shown(bool quiet, OpenFailure result) {
    std::FILE* err = TemporaryStream();
    if (err == nullptr) {
        return {};
    }
    {
        const UploadProgressStream stream(err, quiet);
        UploadProgress progress(stream.Get(), /*terminal=*/true);
        progress.UploadStarted();
        progress.WaitingForBoard(1500);
        progress.UploadEnded(result, Fx2LoadFailure::kNone);
    }
    const std::string text = StreamText(err);
    std::fclose(err);
    return text;
}

TEST(UploadProgressTest, ShowsTheUploadOnTheErrorStreamUnlessQuiet) {
    const std::string started =
        "averlin-cli: a blank FX2 board answers from its boot ROM: loading the firmware\n"
        "\raverlin-cli: waiting for the board to come back with the firmware 1.5 s\n";
    EXPECT_EQ(Shown(false, OpenFailure::kNone),
              started + "averlin-cli: the board is back and runs the firmware\n");
    EXPECT_EQ(Shown(false, OpenFailure::kBoardNotBack), started)
        << "the open's failure report says what failed";
    EXPECT_EQ(Shown(true, OpenFailure::kNone), "");
    EXPECT_EQ(Shown(true, OpenFailure::kBoardNotBack), "");
}

}  // namespace

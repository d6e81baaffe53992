// A real signal at the moments a run's end is most fragile, in the CLI's session in process on
// the virtual board: in the middle of a dump's file write, and right after the last command's
// final transfer. Each case runs in a child process of its own (a death test), since the first
// request to stop is kept for the whole process.
#include <signal.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "board/forwarding_channel.h"
#include "cli/options/cli_options.h"
#include "cli/output/new_file.h"
#include "cli/output/stop_signals.h"
#include "cli/session/cli_session.h"
#include "firmware/protocol.h"
#include "image/file_sections.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "support/stream_text.h"

namespace {

namespace fs = std::filesystem;

// The dump's write: half of the bytes, then SIGTERM to this process, then the rest.
NewFileCalls realCalls{};
long long WriteWithSignalInside(int fd, const char* data, std::size_t size) {
    const long long first = realCalls.write(fd, data, size / 2);
    kill(getpid(), SIGTERM);
    if (first < 0) {
        return first;
    }
    const long long rest =
        realCalls.write(fd, data + first, size - static_cast<std::size_t>(first));
    return rest < 0 ? rest : first + rest;
}

// Forwards to the board and sends SIGTERM to this process right after the n-th write of the
// power-off level to port 0 has reached it (the first is the start-up's, the next the end of a
// command's target access).
class SignalAfterPowerOff : public ForwardingChannel {
public:
    SignalAfterPowerOff(DriverChannel& inner, int n) : ForwardingChannel(inner), n_(n) {}
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        const std::int32_t result = ForwardingChannel::VendorRequest(
            handle, direction, recipient, request, value, index, buffer, length, bytesReturned);
        if (request == AVERLIN_REQUEST_WRITE_PIO_PORT && value == AVERLIN_PORT0_POWER_OFF &&
            ++seen_ == n_) {
            kill(getpid(), SIGTERM);
        }
        return result;
    }

private:
    int n_;
    int seen_ = 0;
};

// The last line a dump of the chip prints with --quiet: its last block's dump.
constexpr const char* kLastDumpLine = "0030 30 30 30 30 30 30 30 30-30 30 30 30 30 30 30 30";

struct StopCase {
    const char* name;
    std::vector<std::string> commands;  // DUMP and HEX stand for the files of the case
    bool signalInDumpWrite;             // else after the n-th power-off write below
    int powerOffWrite;
    int status;            // the session's
    const char* note;      // what standard error holds
    const char* lastText;  // standard output's last line
};

class StopAtTheEnd : public testing::TestWithParam<StopCase> {
protected:
    StopAtTheEnd() {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("averlin-stop-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    ~StopAtTheEnd() override { fs::remove_all(dir_); }

    // The child's run: every check that fails is written to standard error, and the exit
    // status says whether any did.
    [[noreturn]] void RunChild() {
        const StopCase& c = GetParam();
        std::vector<std::string> fails;
        const auto expect = [&fails](bool ok, const std::string& what) {
            if (!ok) {
                fails.push_back(what);
            }
        };
        // A chip of 0x30s, which a file of one 0x30 byte describes whole.
        const fs::path hex = dir_ / "image.hex";
        std::FILE* hexFile = std::fopen(hex.c_str(), "wb");
        std::fputs(":0100000030CF\r\n:00000001FF\r\n", hexFile);
        std::fclose(hexFile);
        const fs::path dump = dir_ / "dump.hex";
        std::vector<std::string> args{"--sim", "--quiet"};
        for (const std::string& word : c.commands) {
            args.push_back(word == "DUMP" ? dump.string() : word == "HEX" ? hex.string() : word);
        }
        const std::vector<std::string_view> views(args.begin(), args.end());
        CliParse parse = ParseCommandLine(views);
        expect(parse.action == CliParse::Action::kRun, "the command line: " + parse.error);
        parse.options.simSettings.flash.assign(kFlashSize, 0x30);

        const std::atomic<int>& stop = InstallStopHandlers();
        realCalls = NewFileSystem();
        if (c.signalInDumpWrite) {
            NewFileSystem().write = WriteWithSignalInside;
        }
        VirtualBoard board(parse.options.simSettings);
        SimChannel sim(board);
        SignalAfterPowerOff channel(sim, c.signalInDumpWrite ? 0 : c.powerOffWrite);
        SessionStreams streams;
        streams.out = TemporaryStream();
        streams.err = TemporaryStream();
        const ExitStatus status = RunSession(parse.options, channel, streams, {}, nullptr, &stop);
        const std::string out = StreamText(streams.out);
        const std::string err = StreamText(streams.err);

        expect(stop.load() == 143, "the signal was not seen: " + std::to_string(stop.load()));
        expect(static_cast<int>(status) == c.status,
               "status " + std::to_string(static_cast<int>(status)));
        expect(err.find(c.note) != std::string::npos, "standard error: " + err);
        expect(out.ends_with(std::string(c.lastText) + "\n"),
               "standard output: [" + out + "] wanted at its end [" + c.lastText + "]");
        if (c.signalInDumpWrite) {
            // The file is whole and holds the chip; no temporary is left beside it.
            TargetImage dumped{};
            expect(LoadFileImage(dump, dumped), "the dump does not load");
            expect(std::equal(dumped.begin(), dumped.end(), board.Flash().begin()),
                   "the dump does not hold the chip");
            const auto entries = std::distance(fs::directory_iterator(dir_), {});
            expect(entries == 2, std::to_string(entries) + " files beside the dump");
        }
        for (const std::string& fail : fails) {
            std::fprintf(stderr, "%s\n", fail.c_str());
        }
        std::fflush(stderr);
        std::_Exit(fails.empty() ? 0 : 1);
    }

    fs::path dir_;
};

TEST_P(StopAtTheEnd, CutsNothingThatHadEnded) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RunChild(), testing::ExitedWithCode(0), "") << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(
    Stop, StopAtTheEnd,
    testing::Values(
        // The dump's file is written whole and linked; nothing was left to stop.
        StopCase{"InTheLastDumpsWrite",
                 {"dump", "DUMP"},
                 true,
                 0,
                 0,
                 "SIGTERM came after the run's last transfer",
                 kLastDumpLine},
        // The file is whole; the command after it is stopped at its first transfer.
        StopCase{"InADumpsWriteBeforeAnotherCommand",
                 {"dump", "DUMP", "id"},
                 true,
                 0,
                 143,
                 "stopped by SIGTERM",
                 kLastDumpLine},
        // VERIFY printed V-OK and its last transfer was made: the run succeeded.
        StopCase{"AfterVerifysFinalTransfer",
                 {"verify", "HEX"},
                 false,
                 2,
                 0,
                 "SIGTERM came after the run's last transfer",
                 "checksum: chip 0000, file 0000, same"},
        // The same signal after PROG.'s final transfer, with VERIFY still to come, stops it.
        StopCase{"AfterProgsFinalTransferBeforeVerify",
                 {"prog", "HEX", "verify", "HEX"},
                 false,
                 2,
                 143,
                 "the chip may be partly programmed",
                 "DONE"}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace

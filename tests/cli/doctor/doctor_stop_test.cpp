// doctor stopped by a signal at a transfer drawn in turn: the step in progress and those after it
// say so, nothing more reaches the board but the power-off and the close, and the status is the
// stop's.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "board/forwarding_channel.h"
#include "cli/doctor/doctor.h"
#include "cli/output/stop_signals.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "support/stream_text.h"

namespace {

constexpr int kSigintStatus = 130;

// Sets the stop while its n-th transfer (from 1) is under way, as a signal does.
class StopAt : public ForwardingChannel {
    template <typename Transfer>
    auto Counted(Transfer transfer) {
        const bool here = ++seen_ == at_;
        if (here) {
            stop_.store(kSigintStatus);
            stopped = true;
        }
        const auto result = transfer();
        if (here) {
            requestsAtStop = board_.Counts().vendorRequests;
        }
        return result;
    }

public:
    StopAt(DriverChannel& inner, std::uint32_t at, std::atomic<int>& stop, VirtualBoard& board)
        : ForwardingChannel(inner), at_(at), stop_(stop), board_(board) {}

    DeviceHandle OpenDevice(std::string_view name) override {
        return Counted([&] { return ForwardingChannel::OpenDevice(name); });
    }
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        return Counted([&] {
            return ForwardingChannel::VendorRequest(handle, direction, recipient, request, value,
                                                    index, buffer, length, bytesReturned);
        });
    }
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override {
        return Counted([&] {
            return ForwardingChannel::BulkWrite(handle, pipe, buffer, length, bytesReturned);
        });
    }
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override {
        return Counted([&] {
            return ForwardingChannel::BulkRead(handle, pipe, buffer, length, bytesReturned);
        });
    }

    // The board's control transfers once the transfer under way at the stop had ended, and
    // whether the stop came.
    std::uint32_t requestsAtStop = 0;
    bool stopped = false;

private:
    const std::uint32_t at_;
    std::uint32_t seen_ = 0;
    std::atomic<int>& stop_;
    VirtualBoard& board_;
};

class StoppedBoard : public DoctorBoard {
public:
    StoppedBoard(std::uint32_t at, std::atomic<int>& stop) : stopAt(sim, at, stop, board) {}

    DriverChannel& Channel() override { return stopAt; }
    std::optional<UsbBoardDescription> Describe() override {
        UsbBoardDescription d;
        d.vendor = 0x1209;
        d.product = 0x0001;
        return d;
    }
    std::string DriverName() override { return "virtual"; }
    DoctorFirmware FirmwareOf(const UsbBoardDescription& /*description*/) const override {
        return DoctorFirmware::kVirtualModel;
    }
    std::string OpenFailureReport() const override { return {}; }
    std::optional<std::string> AccessRule() const override { return std::nullopt; }
    bool Sleeps() const override { return false; }

    VirtualBoard board;
    SimChannel sim{board};
    StopAt stopAt;
};

class DoctorStop : public testing::TestWithParam<std::uint32_t> {};

TEST_P(DoctorStop, EndsAtTheNextTransferWithTheBoardSwitchedOff) {
    std::atomic<int> stop{0};
    StoppedBoard board(GetParam(), stop);
    std::FILE* out = TemporaryStream();
    std::FILE* err = TemporaryStream();
    DoctorFindings findings;
    const ExitStatus status = RunDoctor({}, board, out, err, findings, &stop);
    std::fclose(out);
    std::fclose(err);
    ASSERT_TRUE(board.stopAt.stopped) << "the stop fell inside the run";

    EXPECT_EQ(static_cast<int>(status), kSigintStatus);
    ASSERT_EQ(findings.steps.size(), 7u);
    bool stoppedSeen = false;
    for (const DoctorStep& step : findings.steps) {
        EXPECT_NE(step.result, DoctorStep::Result::kFail) << DoctorLine(step);
        if (stoppedSeen) {
            EXPECT_EQ(step.result, DoctorStep::Result::kSkip) << DoctorLine(step);
        }
        stoppedSeen =
            stoppedSeen || step.saw == "stopped by " + std::string(StopName(kSigintStatus));
    }
    EXPECT_TRUE(stoppedSeen);
    // After the stop only the power-off level reaches the board, when it was open.
    EXPECT_LE(board.board.Counts().vendorRequests, board.stopAt.requestsAtStop + 1);
    EXPECT_FALSE(board.board.ChipPowered());
}

// The first open, the loopback, the start-up, the data line, the GET ID, the timing's sends.
INSTANTIATE_TEST_SUITE_P(Cli, DoctorStop, testing::Values(1u, 3u, 8u, 20u, 40u, 80u, 200u),
                         [](const auto& row) {
                             return "at_transfer_" + std::to_string(row.param);
                         });

}  // namespace

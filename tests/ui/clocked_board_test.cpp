// The window's commands on the clocked virtual board, whose done flag, read words and busy line
// come only when virtual time has reached them, with a host that reports its pauses and short
// waits to the board's clock. Each command shows the same texts and leaves the same chip as on
// the instant board; its transfers are the instant board's with only the extra port-5 reads of
// polls that came too early; its pauses are the instant board's, and its time-outs too.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "board/issp_clock.h"
#include "board/tracing_channel.h"
#include "ui/window_rig.h"

namespace {

constexpr std::uint64_t kNsPerMicrosecond = 1000;
constexpr std::uint64_t kNsPerMillisecond = 1'000'000;

// How the host waits before a poll's first read: as the transmitter asks (the waits it learned),
// not at all, or exactly until the done flag is up, whatever the transmitter asks.
enum class HostWaits { kLearned, kNone, kExact };

// Reports every pause and wait to the board's clock instead of sleeping.
class ClockReportingHost : public LoggingHost {
public:
    ClockReportingHost(EventLog& log, VirtualBoard& board, HostWaits waits)
        : LoggingHost(log), board_(board), waits_(waits) {}

    void Pause(int milliseconds) override {
        board_.Clock().HostPause(static_cast<std::uint64_t>(milliseconds) * kNsPerMillisecond);
        LoggingHost::Pause(milliseconds);
    }
    void WaitMicroseconds(int microseconds) override {
        BoardClock& clock = board_.Clock();
        const std::uint64_t doneAt = board_.GpifDoneAt();
        switch (waits_) {
            case HostWaits::kLearned:
                clock.HostWait(static_cast<std::uint64_t>(microseconds) * kNsPerMicrosecond);
                break;
            case HostWaits::kNone:
                break;
            case HostWaits::kExact:
                clock.HostWait(doneAt != kNever && doneAt > clock.Now() ? doneAt - clock.Now() : 0);
                break;
        }
        LoggingHost::WaitMicroseconds(microseconds);
    }

private:
    VirtualBoard& board_;
    const HostWaits waits_;
};

// Without a rate, the GPIF runs at the one the host's mode word asks for (48 MHz).
VirtualBoardSettings Board(bool clocked, std::optional<std::uint32_t> ifclkHz = std::nullopt,
                           double busyScale = 1) {
    VirtualBoardSettings settings;
    settings.clock.on = clocked;
    settings.clock.ifclkHz = ifclkHz;
    settings.clock.busyTimes = ScaledBusyTimes(kChipTimes, busyScale);
    return settings;
}

// A window on a board of its own, its wire traced, with the rig's log of everything else.
struct Rig {
    explicit Rig(const VirtualBoardSettings& settings, HostWaits waits = HostWaits::kLearned)
        : board(settings),
          sim(board),
          tracing(sim, trace),
          channel(tracing, log),
          host(log, board, waits),
          panel(log),
          window(channel, host, view, panel) {}

    bool Run(void (MainWindow::*handler)()) {
        try {
            (window.*handler)();
        } catch (const ProgramEnded&) {
            return true;
        }
        return false;
    }

    EventLog log;
    std::ostringstream trace;
    VirtualBoard board;
    SimChannel sim;
    TracingChannel tracing;
    LoggingChannel channel;
    ClockReportingHost host;
    FakeView view;
    FakePanel panel;
    MainWindow window;
};

// A full image whose every block differs from the others.
std::vector<std::uint8_t> FullImage() {
    std::vector<std::uint8_t> image(kSimFlashBytes);
    for (std::size_t a = 0; a < image.size(); ++a) {
        image[a] = static_cast<std::uint8_t>((a * 37u + a / 64u + 5u) & 0xFFu);
    }
    return image;
}

std::filesystem::path WriteFullImage() {
    const std::vector<std::uint8_t> image = FullImage();
    std::vector<std::string> records;
    for (std::size_t a = 0; a < image.size(); a += 32) {
        records.push_back(
            HexRecord(static_cast<std::uint16_t>(a),
                      std::vector<std::uint8_t>(image.begin() + static_cast<long>(a),
                                                image.begin() + static_cast<long>(a) + 32)));
    }
    const std::filesystem::path dir = FreshDirectory("image");
    WriteHexFile(dir / "image.hex", records);
    return dir;
}

void SelectImage(Rig& rig, const std::filesystem::path& dir) {
    const std::u8string text = dir.u8string();
    rig.view.listPath.assign(text.begin(), text.end());
    rig.view.selectedName = "image.hex";
    rig.window.File1_Click();
}

// GET ID, ERASE, PROG., READ of block 2A, dump, VERIFY, one after the other on one window.
void RunEveryCommand(Rig& rig, const std::filesystem::path& dir) {
    ASSERT_FALSE(rig.Run(&MainWindow::Load));
    SelectImage(rig, dir);
    rig.view.blockText = "2A";
    for (auto handler : {&MainWindow::Command_GetID_Click, &MainWindow::Command_Erase_Click,
                         &MainWindow::Command_Program_Click, &MainWindow::Command_RdBlk_Click,
                         &MainWindow::DumpFlash, &MainWindow::Command_Verify_Click}) {
        ASSERT_FALSE(rig.Run(handler));
        EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    }
}

bool IsPollRead(const std::string& line) {
    return line.starts_with("ctrl in req=03 val=0000 idx=0005 len=2");
}

// The trace lines without the port-5 reads that found no done flag.
std::vector<std::string> WithoutMissedPolls(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (!(IsPollRead(line) && line.ends_with("-> ok 00 00"))) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The log without the port-5 reads and pauses of polls that came too early: a read followed by
// a 20 ms pause and another read.
EventLog WithoutMissedPolls(const EventLog& log) {
    EventLog out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        const bool missed = log[i].starts_with(event::kPoll) && i + 2 < log.size() &&
                            log[i + 1] == event::kPollPause && log[i + 2].starts_with(event::kPoll);
        if (missed) {
            ++i;
        } else {
            out.push_back(log[i]);
        }
    }
    return out;
}

struct RateCase {
    std::string name;
    std::uint32_t ifclkHz;
};

class ClockedCommands : public testing::TestWithParam<RateCase> {};

TEST_P(ClockedCommands, AsOnTheInstantBoardButForTheEarlyPolls) {
    const std::filesystem::path dir = WriteFullImage();
    Rig instant(Board(false));
    RunEveryCommand(instant, dir);
    Rig clocked(Board(true, GetParam().ifclkHz));
    RunEveryCommand(clocked, dir);

    EXPECT_EQ(clocked.panel.status, "V-OK");
    EXPECT_EQ(clocked.panel.status, instant.panel.status);
    EXPECT_EQ(clocked.panel.data, instant.panel.data);
    EXPECT_TRUE(std::equal(clocked.board.Flash().begin(), clocked.board.Flash().end(),
                           instant.board.Flash().begin()));
    const std::vector<std::uint8_t> image = FullImage();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), clocked.window.DumpedImage().begin()));
    EXPECT_EQ(WithoutMissedPolls(clocked.trace.str()), WithoutMissedPolls(instant.trace.str()));
    EXPECT_EQ(WithoutMissedPolls(HostSide(clocked.log)), HostSide(instant.log));
    EXPECT_EQ(clocked.host.waitCount, instant.host.waitCount) << "one wait per poll";
    // The instant board's flag is always up at the first read, so its waits only shorten.
    EXPECT_LT(instant.host.waitedMicroseconds, clocked.host.waitedMicroseconds);
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockedCommands,
                         testing::Values(RateCase{"Ifclk48MHz", 48'000'000},
                                         RateCase{"Ifclk30MHz", 30'000'000}),
                         [](const auto& row) { return row.param.name; });

// At the fastest IFCLK the waits are long enough: nearly every poll finds the flag on its first
// read, and PROG. with VERIFY of the whole flash stays close to what no host can go below. At
// 30 MHz the sends finish later than the host waits for, which costs pauses, not results.
TEST(Clocked, ProgramAndVerifyCloseToTheFloor) {
    const std::filesystem::path dir = WriteFullImage();
    Rig fast(Board(true));
    ASSERT_FALSE(fast.Run(&MainWindow::Load));
    SelectImage(fast, dir);
    const BoardTime start = fast.board.Clock().Time();
    ASSERT_FALSE(fast.Run(&MainWindow::Command_Program_Click));
    ASSERT_FALSE(fast.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(fast.panel.status, "V-OK");
    const BoardTime spent = fast.board.Clock().Time().Since(start);
    const auto sends =
        static_cast<std::uint64_t>(fast.host.waitCount);  // waits of sends and handshakes
    EXPECT_LE(spent.PollMisses() * 100, sends);
    EXPECT_LE(static_cast<double>(spent.nowNs), 1.10 * static_cast<double>(spent.floorNs));

    Rig slow(Board(true, 30'000'000));
    ASSERT_FALSE(slow.Run(&MainWindow::Load));
    SelectImage(slow, dir);
    ASSERT_FALSE(slow.Run(&MainWindow::Command_Program_Click));
    ASSERT_FALSE(slow.Run(&MainWindow::Command_Verify_Click));
    EXPECT_EQ(slow.panel.status, "V-OK");
    EXPECT_GT(slow.board.Clock().Time().sendMisses, 0u);
    EXPECT_GT(slow.board.Clock().Now(), fast.board.Clock().Now());
}

// dump reads the whole flash in one target access, close to what no host can go below.
TEST(Clocked, DumpCloseToTheFloor) {
    Rig rig(Board(true));
    ASSERT_FALSE(rig.Run(&MainWindow::Load));
    const BoardTime start = rig.board.Clock().Time();
    ASSERT_FALSE(rig.Run(&MainWindow::DumpFlash));
    EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::Done);
    const BoardTime spent = rig.board.Clock().Time().Since(start);
    EXPECT_LE(static_cast<double>(spent.nowNs), 1.15 * static_cast<double>(spent.floorNs));
    EXPECT_LE(spent.PollMisses() * 100, static_cast<std::uint64_t>(rig.host.waitCount));
}

// PROG. and VERIFY of the whole flash on boards whose GPIF clock or chip differ from what the
// computed waits assume: the learned waits come within a bound of a host that knows every time
// exactly (at 48 MHz with the table's times the fixed computed waits took 1.0116 times as long);
// the floor is that host's time, and no host, however late its polls, comes in under it. With the
// waveforms of 500 kHz loaded the computed send waits follow their 96 cycles a bit: a wait for
// the described 383 would never learn shorter and take seconds longer.
struct TargetCase {
    std::string name;
    std::optional<std::uint32_t> ifclkHz;
    double busyScale;
    double withinExact;         // PROG. with the learned waits, against the exact host
    std::uint32_t isspKhz = 0;  // the window's ISSP clock; 0: the described waveforms
};

const TargetCase kTargetCases[] = {
    {"Ifclk48MHz", std::nullopt, 1, 1.01},      {"Ifclk30MHz", 30'000'000, 1, 1.10},
    {"Ifclk12MHz", 12'000'000, 1, 1.10},        {"ChipTwiceAsQuick", std::nullopt, 0.5, 1.05},
    {"ChipTwiceAsSlow", std::nullopt, 2, 1.05}, {"ChipFourTimesAsSlow", std::nullopt, 4, 1.05},
    {"Issp500kHz", std::nullopt, 1, 1.01, 500},
};

struct CommandTimes {
    BoardTime program;
    BoardTime verify;
    std::uint32_t sendScale = 0;  // the window's learned send wait against the computed one
};

CommandTimes ProgramAndVerify(const TargetCase& c, const std::filesystem::path& dir,
                              HostWaits waits) {
    Rig rig(Board(true, c.ifclkHz, c.busyScale), waits);
    if (c.isspKhz != 0) {
        rig.window.SetIsspWaveforms(IsspWaveformsForKhz(c.isspKhz).value());
    }
    CommandTimes times;
    EXPECT_FALSE(rig.Run(&MainWindow::Load));
    SelectImage(rig, dir);
    BoardTime start = rig.board.Clock().Time();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Program_Click));
    times.program = rig.board.Clock().Time().Since(start);
    start = rig.board.Clock().Time();
    EXPECT_FALSE(rig.Run(&MainWindow::Command_Verify_Click));
    times.verify = rig.board.Clock().Time().Since(start);
    times.sendScale = rig.window.FirstPollWaits().Scale(WaitKind::kSend);
    EXPECT_EQ(rig.panel.status, "V-OK");
    return times;
}

class ClockedTargets : public testing::TestWithParam<TargetCase> {};

TEST_P(ClockedTargets, LearnedWaitsCloseToAHostThatKnowsEveryTime) {
    const TargetCase& c = GetParam();
    const std::filesystem::path dir = WriteFullImage();
    const CommandTimes exact = ProgramAndVerify(c, dir, HostWaits::kExact);
    const CommandTimes learned = ProgramAndVerify(c, dir, HostWaits::kLearned);
    const CommandTimes none = ProgramAndVerify(c, dir, HostWaits::kNone);

    EXPECT_EQ(exact.program.PollMisses() + exact.verify.PollMisses(), 0u);
    EXPECT_EQ(exact.program.floorNs, exact.program.nowNs);
    EXPECT_EQ(exact.verify.floorNs, exact.verify.nowNs);
    for (const CommandTimes* host : {&learned, &none}) {
        for (const auto& [spent, floor] : {std::pair{host->program, exact.program.nowNs},
                                           std::pair{host->verify, exact.verify.nowNs}}) {
            EXPECT_GE(spent.nowNs, floor);
            EXPECT_LE(spent.floorNs, floor);
        }
    }
    EXPECT_LE(static_cast<double>(learned.program.nowNs),
              c.withinExact * static_cast<double>(exact.program.nowNs));
    // The sends' wait has learned the GPIF's rate: computed at 48 MHz, it grows as the rate falls.
    const double rateRatio = 48e6 / static_cast<double>(c.ifclkHz.value_or(48'000'000));
    const double sendScale = learned.sendScale / double{LearnedWaits::kComputed};
    EXPECT_GE(sendScale, 0.95 * rateRatio);
    EXPECT_LE(sendScale, 1.05 * rateRatio);
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockedTargets, testing::ValuesIn(kTargetCases),
                         [](const auto& row) { return row.param.name; });

// Time-outs at each kind of poll site: the same requests, pauses, message and end of access as
// on the instant board.
struct TimeoutCase {
    std::string name;
    void (MainWindow::*command)();
    VirtualBoardFaults faults;
    bool chipInserted = true;
};

VirtualBoardFaults EndlessCall(std::uint32_t n) {
    VirtualBoardFaults faults;
    faults.endlessCall = n;
    return faults;
}
VirtualBoardFaults RefusedBulkWrite(std::uint32_t n) {
    VirtualBoardFaults faults;
    faults.refuseBulkWrite = n;
    return faults;
}
VirtualBoardFaults RefusedBulkRead(std::uint32_t n) {
    VirtualBoardFaults faults;
    faults.refuseBulkRead = n;
    return faults;
}

const TimeoutCase kTimeoutCases[] = {
    {.name = "NoChipWaitAndPoll",
     .command = &MainWindow::Command_GetID_Click,
     .faults = {},
     .chipInserted = false},
    {.name = "EndlessEraseWaitAndPoll",
     .command = &MainWindow::Command_Erase_Click,
     .faults = EndlessCall(3)},
    {.name = "LostWordsSend",
     .command = &MainWindow::Command_GetID_Click,
     .faults = RefusedBulkWrite(4)},
    {.name = "ShortReadExchange",
     .command = &MainWindow::Command_GetID_Click,
     .faults = RefusedBulkRead(1)},
};

class ClockedTimeout : public testing::TestWithParam<TimeoutCase> {};

TEST_P(ClockedTimeout, AsOnTheInstantBoard) {
    const TimeoutCase& c = GetParam();
    std::vector<EventLog> logs;
    for (const bool clock : {false, true}) {
        VirtualBoardSettings settings = Board(clock);
        settings.faults = c.faults;
        settings.chipInserted = c.chipInserted;
        Rig rig(settings);
        ASSERT_FALSE(rig.Run(&MainWindow::Load));
        ASSERT_FALSE(rig.Run(c.command));
        EXPECT_EQ(rig.window.LastOutcome(), CommandOutcome::TargetTimeout);
        EXPECT_EQ(rig.host.messages.size(), 1u);
        logs.push_back(HostSide(rig.log));
    }
    EXPECT_EQ(logs[1], logs[0]);
}

INSTANTIATE_TEST_SUITE_P(Clock, ClockedTimeout, testing::ValuesIn(kTimeoutCases),
                         [](const auto& row) { return row.param.name; });

}  // namespace

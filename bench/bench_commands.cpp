// Whole PROG., VERIFY and dump commands of a full 16 KB image, on the virtual board, on the
// clocked virtual board and on a board that answers everything at once (the null channel), which
// also runs them through averlin-cli's own panel and output (lines as into a pipe, the bar as on a
// terminal, written to the null device). Counters per iteration:
//   transactions        vendor requests and bulk transfers of one command
//   ns_per_transaction  (null channel) the host's own CPU time per transaction, from the start of
//                       target access to the command's end
//   load_us             (null channel) the CPU time of the HEX file's load before it (none for
//                       dump, which loads no file)
//   allocations         (null channel) operator new calls from the start of target access to the
//                       command's end (with the CLI's panel: to the end of its output)
//   modelled_seconds    (clocked board) the command's virtual time
//   floor_seconds       (clocked board) the clock's time less what each poll cost beyond the
//                       moment its done flag came up (board_clock.h): for the host that knows
//                       every time exactly its own time, for any other at or below that
//   poll_misses         (clocked board) port-5 reads without the done flag, send_misses and
//                       handshake_misses of them after a send and after a single write
//   starved_seconds     (clocked Fx2Board) how long the GPIF's writes waited for words that had
//                       not arrived: in fast mode, words the firmware's CPU had not yet filled
// The clocked board runs at its defaults (IFCLK 48 MHz, USB 2.0 transfer costs, the chip's busy
// times of board/chip_timing.h) unless the benchmark's name says otherwise ("ifclk30mhz": the
// GPIF at 30 MHz, "busy2x": every busy time doubled); the host reports its pauses and short waits
// to its clock. "clocked_without_wait" is the same host without the short wait before the first
// poll read, as the transmitter was before it had one; "..._exact" is a host that waits exactly
// until the done flag is up, whatever the transmitter asks, which the floor is the time of.
// Each run of a clocked benchmark is a fresh window, so the waits learn from the board anew.
// "fx2" runs on Fx2Board, the firmware of firmware/ in the loop; "fast" has the board's firmware
// run each block (averlin-cli --fast), skipped with an error where it has no fast mode; "500khz"
// clocks the chip's bits at 500 kHz (averlin-cli --issp-clock-khz 500).

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bench/null_channel.h"
#include "board/forwarding_channel.h"
#include "board/issp_clock.h"
#include "cli/output/cli_output.h"
#include "cli/output/cli_panel.h"
#include "issp/fast_block_operations.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "ui/main_window.h"

// ---- counting allocations -------------------------------------------------------------------

namespace {

bool gCounting = false;
bool gArmed = false;
std::uint64_t gAllocations = 0;
std::int64_t gAccessBeganNs = 0;  // CPU time when target access began

std::int64_t CpuNs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::int64_t{now.tv_sec} * 1'000'000'000 + now.tv_nsec;
}

void* Allocate(std::size_t size) {
    if (gCounting) {
        ++gAllocations;
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (gCounting) {
        ++gAllocations;
    }
    const auto align = static_cast<std::size_t>(alignment);
    const std::size_t rounded = (std::max<std::size_t>(size, 1) + align - 1) / align * align;
    if (void* p = std::aligned_alloc(align, rounded)) {
        return p;
    }
    throw std::bad_alloc();
}

// Target access begins: count and time from here while a measured command is armed.
void StartCounting() {
    if (gArmed) {
        gArmed = false;
        gCounting = true;
        gAccessBeganNs = CpuNs();
    }
}

}  // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}

namespace {

// ---- the window's surroundings --------------------------------------------------------------

// A host that never sleeps: it reports its pauses and waits to a clocked board's clock. A message
// box or the end of the program means the run went wrong.
class BenchHost : public Host {
public:
    void ShowMessageBox(std::string_view text, std::string_view) override {
        std::fprintf(stderr, "unexpected message: %.*s\n", static_cast<int>(text.size()),
                     text.data());
        ++messages;
    }
    void Pause(int milliseconds) override {
        if (clock != nullptr) {
            clock->HostPause(static_cast<std::uint64_t>(milliseconds) * 1'000'000);
        }
    }
    void WaitMicroseconds(int microseconds) override {
        if (clock == nullptr || !waits) {
            return;
        }
        if (exactBoard != nullptr) {
            const std::uint64_t doneAt = exactBoard->GpifDoneAt();
            clock->HostWait(doneAt != kNever && doneAt > clock->Now() ? doneAt - clock->Now() : 0);
            return;
        }
        clock->HostWait(static_cast<std::uint64_t>(microseconds) * 1'000);
    }
    [[noreturn]] void EndProgram(int) override {
        std::fprintf(stderr, "the program ended\n");
        std::abort();
    }
    int messages = 0;
    BoardClock* clock = nullptr;
    bool waits = true;                         // false: the host makes no short wait
    const VirtualBoard* exactBoard = nullptr;  // set: every wait ends as this board's flag comes up
};

// Text boxes that keep their texts in fixed buffers, so that they allocate nothing themselves.
class BenchPanel : public TextPanel {
public:
    void SetText(TextBox box, std::string_view text) override {
        Box& b = BoxOf(box);
        b.size = std::min(text.size(), b.chars.size());
        std::copy_n(text.data(), b.size, b.chars.data());
    }
    std::string_view GetText(TextBox box, std::span<char> buffer) override {
        const Box& b = BoxOf(box);
        const std::size_t n = std::min(b.size, buffer.size());
        std::copy_n(b.chars.data(), n, buffer.data());
        return {buffer.data(), n};
    }
    void Repaint(TextBox) override {}
    std::string_view Text(TextBox box) { return {BoxOf(box).chars.data(), BoxOf(box).size}; }

private:
    struct Box {
        std::array<char, 1024> chars{};
        std::size_t size = 0;
    };
    Box& BoxOf(TextBox box) { return box == TextBox::Text_Stat ? status_ : data_; }
    Box status_;
    Box data_;
};

class BenchView : public WindowView {
public:
    explicit BenchView(std::filesystem::path directory) : directory_(std::move(directory)) {}
    void AddBlockNumberEntry(std::string_view) override {}
    void SetBlockNumberText(std::string_view) override {}
    std::string_view GetBlockNumberText(std::span<char> buffer) override {
        return {buffer.data(), 0};
    }
    std::string SelectedFileName() override { return "image.hex"; }
    std::string FileListPath() override {
        const std::u8string text = directory_.u8string();
        return {text.begin(), text.end()};
    }

private:
    std::filesystem::path directory_;
};

// Counts the transactions that reach the virtual board.
class CountingChannel : public ForwardingChannel {
public:
    using ForwardingChannel::ForwardingChannel;
    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        ++transactions;
        return ForwardingChannel::VendorRequest(handle, direction, recipient, request, value, index,
                                                buffer, length, bytesReturned);
    }
    std::int32_t BulkWrite(DeviceHandle handle, std::int16_t pipe, const std::uint8_t* buffer,
                           std::uint32_t length, std::uint32_t& bytesReturned) override {
        ++transactions;
        return ForwardingChannel::BulkWrite(handle, pipe, buffer, length, bytesReturned);
    }
    std::int32_t BulkRead(DeviceHandle handle, std::int16_t pipe, std::uint8_t* buffer,
                          std::uint32_t length, std::uint32_t& bytesReturned) override {
        ++transactions;
        return ForwardingChannel::BulkRead(handle, pipe, buffer, length, bytesReturned);
    }
    std::uint64_t transactions = 0;
};

// ---- the images -----------------------------------------------------------------------------

// Writes a HEX file of all 16,384 bytes of `image` into a fresh folder and returns the folder.
std::filesystem::path WriteImage(const std::vector<std::uint8_t>& image, const char* name) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() /
        ("averlin-bench-" +
         std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()) + "-" + name);
    std::filesystem::create_directories(dir);
    std::ofstream out(dir / "image.hex", std::ios::binary);
    char line[80];
    for (std::size_t address = 0; address < image.size(); address += 32) {
        unsigned sum = 32 + static_cast<unsigned>(address >> 8) + (address & 0xFFu);
        int n = std::snprintf(line, sizeof line, ":20%04X00", static_cast<unsigned>(address));
        for (std::size_t i = 0; i < 32; ++i) {
            n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X",
                               static_cast<unsigned>(image[address + i]));
            sum += image[address + i];
        }
        std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X\r\n",
                      (0x100u - (sum & 0xFFu)) & 0xFFu);
        out << line;
    }
    out << ":00000001FF\r\n";
    return dir;
}

std::vector<std::uint8_t> PatternImage() {
    std::vector<std::uint8_t> image(16384);
    for (std::size_t a = 0; a < image.size(); ++a) {
        image[a] = static_cast<std::uint8_t>((a * 37u + a / 64u) & 0xFFu);
    }
    return image;
}

enum class Board { kVirtual, kNull, kClocked, kClockedWithoutWait, kClockedExact };
// Whose text boxes the window writes: the benchmark's own fixed buffers, or averlin-cli's panel
// and output in one of its modes.
enum class Panel { kBench, kCliLines, kCliBar };

struct Setup {
    Board board;
    Panel panel = Panel::kBench;
    std::optional<std::uint32_t> ifclkHz{};  // the clocked board's GPIF rate; unset: 48 MHz
    double busyScale = 1;                    // the clocked chip's busy times, times this
    bool firmware = false;                   // Fx2Board: the firmware of firmware/ in the loop
    bool fast = false;                       // the firmware runs each block (averlin-cli --fast)
    std::uint32_t isspKhz = 0;  // the ISSP clock (averlin-cli --issp-clock-khz); 0: described
};

bool Clocked(Board kind) {
    return kind == Board::kClocked || kind == Board::kClockedWithoutWait ||
           kind == Board::kClockedExact;
}

VirtualBoardSettings SettingsFor(const Setup& setup) {
    VirtualBoardSettings settings;
    settings.clock.on = Clocked(setup.board);
    settings.clock.ifclkHz = setup.ifclkHz;
    settings.clock.busyTimes = ScaledBusyTimes(kChipTimes, setup.busyScale);
    return settings;
}

CliOutput::Mode OutputModeOf(Panel panel) {
    return panel == Panel::kCliBar ? CliOutput::Mode::kProgress : CliOutput::Mode::kLines;
}

// A started window on any of the boards with the image file selected. The null channel reads
// zero words back, so its image is all zeros, which lets VERIFY compare every block.
struct BenchRig {
    explicit BenchRig(Setup setup)
        : board(setup.board),
          panelKind(setup.panel),
          image(board == Board::kNull ? std::vector<std::uint8_t>(16384) : PatternImage()),
          directory(WriteImage(image, board == Board::kNull ? "zeros" : "pattern")),
          ownedBoard(MakeVirtualBoard(setup.firmware, SettingsFor(setup))),
          virtualBoard(*ownedBoard),
          sim(virtualBoard),
          counting(sim),
          view(directory),
          devNull(std::fopen(kNullDevice, "w")),
          cliOutput(devNull, devNull, OutputModeOf(setup.panel)),
          cliPanel(cliOutput),
          window(board == Board::kNull ? static_cast<DriverChannel&>(null)
                                       : static_cast<DriverChannel&>(counting),
                 host, view,
                 setup.panel == Panel::kBench ? static_cast<TextPanel&>(panel)
                                              : static_cast<TextPanel&>(cliPanel)) {
        null.onAccessBegin = &StartCounting;
        if (Clocked(board)) {
            host.clock = &virtualBoard.Clock();
            host.waits = board != Board::kClockedWithoutWait;
            host.exactBoard = board == Board::kClockedExact ? &virtualBoard : nullptr;
        }
        if (panelKind != Panel::kBench) {
            window.SetBlockProgress(&cliOutput);
        }
        if (setup.isspKhz != 0) {
            window.SetIsspWaveforms(IsspWaveformsForKhz(setup.isspKhz).value());
        }
        window.Load();
        fastMissing = setup.fast && window.UseFastBlocks() != kFastModeVersion;
        window.File1_Click();
    }
    ~BenchRig() {
        std::filesystem::remove_all(directory);
        std::fclose(devNull);
    }
    BenchRig(const BenchRig&) = delete;
    BenchRig& operator=(const BenchRig&) = delete;

    std::uint64_t Transactions() const {
        return board == Board::kNull ? null.transactions : counting.transactions;
    }
    std::string_view Status() {
        return panelKind == Panel::kBench ? panel.Text(TextBox::Text_Stat)
                                          : std::string_view(cliPanel.Text(TextBox::Text_Stat));
    }
    // Runs one command as averlin-cli does when the CLI's panel is in use.
    void Run(const CommandRow& command) {
        if (panelKind == Panel::kBench) {
            (window.*command.handler)();
            return;
        }
        cliOutput.BeginCommand(command);
        (window.*command.handler)();
        cliOutput.EndCommand();
    }

#ifdef _WIN32
    static constexpr const char* kNullDevice = "NUL";
#else
    static constexpr const char* kNullDevice = "/dev/null";
#endif

    Board board;
    Panel panelKind;
    std::vector<std::uint8_t> image;
    std::filesystem::path directory;
    std::unique_ptr<VirtualBoard> ownedBoard;
    VirtualBoard& virtualBoard;
    bool fastMissing = false;  // the fast mode was asked for and the firmware has none
    SimChannel sim;
    CountingChannel counting;
    NullChannel null;
    BenchHost host;
    BenchPanel panel;
    BenchView view;
    std::FILE* devNull;
    CliOutput cliOutput;
    CliPanel cliPanel;
    MainWindow window;
};

// What one command's runs add up to.
struct Totals {
    std::int64_t runs = 0;
    std::uint64_t transactions = 0;
    std::uint64_t allocations = 0;
    std::int64_t loadNs = 0;      // CPU time before target access began
    std::int64_t accessNs = 0;    // CPU time from there to the command's end
    BoardTime board;              // the clocked board's figures
    std::uint64_t starvedNs = 0;  // the clocked Fx2Board's GPIF waiting for the CPU
};

// How long the GPIF of a clocked Fx2Board has waited for the CPU; 0 on the instant board.
std::uint64_t GpifStarvedNs(const VirtualBoard& board) {
    const auto* fx2 = dynamic_cast<const Fx2Board*>(&board);
    return fx2 != nullptr ? fx2->GpifStarvedNs() : 0;
}

void Report(benchmark::State& state, const Setup& setup, CommandId id, const Totals& t) {
    const Board kind = setup.board;
    const auto runs = static_cast<double>(t.runs);
    state.counters["transactions"] = static_cast<double>(t.transactions) / runs;
    if (kind == Board::kNull) {
        state.counters["ns_per_transaction"] =
            static_cast<double>(t.accessNs) / static_cast<double>(t.transactions);
        if (id != CommandId::Dump) {
            state.counters["load_us"] = static_cast<double>(t.loadNs) / runs / 1e3;
        }
        state.counters["allocations"] = static_cast<double>(t.allocations) / runs;
    }
    if (Clocked(kind)) {
        state.counters["modelled_seconds"] = static_cast<double>(t.board.nowNs) / runs / 1e9;
        state.counters["floor_seconds"] = static_cast<double>(t.board.floorNs) / runs / 1e9;
        state.counters["poll_misses"] = static_cast<double>(t.board.PollMisses()) / runs;
        state.counters["send_misses"] = static_cast<double>(t.board.sendMisses) / runs;
        state.counters["handshake_misses"] = static_cast<double>(t.board.handshakeMisses) / runs;
        if (setup.firmware) {
            state.counters["starved_seconds"] = static_cast<double>(t.starvedNs) / runs / 1e9;
        }
    }
}

void Add(BoardTime& sum, const BoardTime& run) {
    sum.nowNs += run.nowNs;
    sum.floorNs += run.floorNs;
    sum.sendMisses += run.sendMisses;
    sum.handshakeMisses += run.handshakeMisses;
    sum.otherMisses += run.otherMisses;
    sum.transfers += run.transfers;
}

void RunCommand(benchmark::State& state, Setup setup, CommandId id,
                std::string_view expectedStatus) {
    const Board kind = setup.board;
    const CommandRow& command = Command(id);
    // A clocked run starts on a fresh window, so that its waits learn from the board anew.
    std::optional<BenchRig> rig;
    const auto freshRig = [&] {
        rig.emplace(setup);
        if (id != CommandId::Program) {
            rig->Run(Command(CommandId::Program));  // the chip must hold the image first
        }
    };
    freshRig();
    if (rig->fastMissing) {
        state.SkipWithError("the board's firmware has no fast mode");
        return;
    }
    Totals totals;
    for (auto _ : state) {
        if (Clocked(kind) && totals.runs != 0) {
            state.PauseTiming();
            freshRig();
            state.ResumeTiming();
        }
        const std::uint64_t before = rig->Transactions();
        const BoardTime boardBefore = rig->virtualBoard.Clock().Time();
        const std::uint64_t starvedBefore = GpifStarvedNs(rig->virtualBoard);
        gAllocations = 0;
        gArmed = true;
        const std::int64_t start = CpuNs();
        gAccessBeganNs = start;
        rig->Run(command);
        const std::int64_t end = CpuNs();
        gCounting = false;
        gArmed = false;
        totals.loadNs += gAccessBeganNs - start;
        totals.accessNs += end - gAccessBeganNs;
        totals.allocations += gAllocations;
        totals.transactions += rig->Transactions() - before;
        Add(totals.board, rig->virtualBoard.Clock().Time().Since(boardBefore));
        totals.starvedNs += GpifStarvedNs(rig->virtualBoard) - starvedBefore;
        ++totals.runs;
    }
    const bool dumpRight = id != CommandId::Dump || std::equal(rig->image.begin(), rig->image.end(),
                                                               rig->window.DumpedImage().begin());
    if (rig->window.LastOutcome() != CommandOutcome::Done || rig->host.messages != 0 ||
        rig->Status() != expectedStatus || !dumpRight) {
        state.SkipWithError("the command did not end as expected");
        return;
    }
    Report(state, setup, id, totals);
}

void BM_Program(benchmark::State& state, Setup setup) {
    RunCommand(state, setup, CommandId::Program, "DONE");
}

void BM_Verify(benchmark::State& state, Setup setup) {
    RunCommand(state, setup, CommandId::Verify, "V-OK");
}

void BM_Dump(benchmark::State& state, Setup setup) {
    RunCommand(state, setup, CommandId::Dump, "READ:FF");
}

// Each command on every board, and on the null channel through the CLI's panel too.
#define AVERLIN_BENCH_COMMAND(command)                                                            \
    BENCHMARK_CAPTURE(command, virtual_board, Setup{Board::kVirtual})                             \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(command, null_channel, Setup{Board::kNull})->Unit(benchmark::kMillisecond); \
    BENCHMARK_CAPTURE(command, null_channel_cli_lines, Setup{Board::kNull, Panel::kCliLines})     \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(command, null_channel_cli_bar, Setup{Board::kNull, Panel::kCliBar})         \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(command, clocked_board, Setup{Board::kClocked})                             \
        ->Unit(benchmark::kMillisecond);                                                          \
    BENCHMARK_CAPTURE(command, clocked_without_wait, Setup{Board::kClockedWithoutWait})           \
        ->Unit(benchmark::kMillisecond)

AVERLIN_BENCH_COMMAND(BM_Program);
AVERLIN_BENCH_COMMAND(BM_Verify);
AVERLIN_BENCH_COMMAND(BM_Dump);

// The clocked board at another GPIF rate or with a slower or quicker chip, each with the
// transmitter's own waits and with the host that knows every time exactly.
#define AVERLIN_BENCH_CLOCKED(command, name, ifclk, scale)                      \
    BENCHMARK_CAPTURE(command, clocked_##name,                                  \
                      Setup{Board::kClocked, Panel::kBench, ifclk, scale})      \
        ->Unit(benchmark::kMillisecond);                                        \
    BENCHMARK_CAPTURE(command, clocked_##name##_exact,                          \
                      Setup{Board::kClockedExact, Panel::kBench, ifclk, scale}) \
        ->Unit(benchmark::kMillisecond)
#define AVERLIN_BENCH_CLOCKED_VARIANTS(command)                                  \
    BENCHMARK_CAPTURE(command, clocked_board_exact, Setup{Board::kClockedExact}) \
        ->Unit(benchmark::kMillisecond);                                         \
    AVERLIN_BENCH_CLOCKED(command, ifclk30mhz, 30'000'000, 1);                   \
    AVERLIN_BENCH_CLOCKED(command, ifclk12mhz, 12'000'000, 1);                   \
    AVERLIN_BENCH_CLOCKED(command, busy_half, std::nullopt, 0.5);                \
    AVERLIN_BENCH_CLOCKED(command, busy2x, std::nullopt, 2);                     \
    AVERLIN_BENCH_CLOCKED(command, busy4x, std::nullopt, 4)

AVERLIN_BENCH_CLOCKED_VARIANTS(BM_Program);
AVERLIN_BENCH_CLOCKED_VARIANTS(BM_Verify);

// The firmware in the loop (Fx2Board), clocked, and the fast mode (each block run by the board's
// firmware) on both boards.
#define AVERLIN_BENCH_FAST(command)                                                             \
    BENCHMARK_CAPTURE(command, clocked_fx2_board,                                               \
                      Setup{Board::kClocked, Panel::kBench, std::nullopt, 1, true})             \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(command, fast_virtual_board,                                              \
                      Setup{Board::kVirtual, Panel::kBench, std::nullopt, 1, false, true})      \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(command, fast_clocked_board,                                              \
                      Setup{Board::kClocked, Panel::kBench, std::nullopt, 1, false, true})      \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(command, fast_clocked_fx2_board,                                          \
                      Setup{Board::kClocked, Panel::kBench, std::nullopt, 1, true, true})       \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(command, fast_500khz_clocked_board,                                       \
                      Setup{Board::kClocked, Panel::kBench, std::nullopt, 1, false, true, 500}) \
        ->Unit(benchmark::kMillisecond);                                                        \
    BENCHMARK_CAPTURE(command, fast_500khz_clocked_fx2_board,                                   \
                      Setup{Board::kClocked, Panel::kBench, std::nullopt, 1, true, true, 500})  \
        ->Unit(benchmark::kMillisecond)

AVERLIN_BENCH_FAST(BM_Program);
AVERLIN_BENCH_FAST(BM_Verify);
AVERLIN_BENCH_FAST(BM_Dump);

}  // namespace

BENCHMARK_MAIN();

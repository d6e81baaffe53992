#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "sim/engine/board_clock.h"
#include "sim/engine/board_counts.h"
#include "sim/engine/psoc1_target.h"
#include "sim/engine/virtual_board_settings.h"

// Who owns the FIFOs between the bulk pipes and the GPIF.
enum class GpifFifos {
    // Each transfer starts with an empty output FIFO, takes only the words it needs, and what
    // is left when it ends is dropped (the instant board's firmware).
    kPerTransfer,
    // The FX2's endpoint FIFOs: they keep their words across transfers until they are reset.
    kEndpoints,
};

// The board's GPIF: runs the waveforms loaded into its four slots, one state per step, between
// the FIFOs of the bulk pipes and the two wires to the chip. The model is described at the top
// of gpif_engine.cpp.
class GpifEngine {
public:
    // `clock` belongs to the board; when it is on, every state takes its cycles at its IFCLK rate.
    GpifEngine(Psoc1Target& target, VirtualBoardCounts& counts,
               std::optional<std::uint32_t> noiseSeed, BoardClock& clock,
               GpifFifos fifos = GpifFifos::kPerTransfer);

    void LoadWaveform(int slot, std::span<const std::uint8_t, kSimWaveformBytes> bytes);
    std::span<const std::uint8_t, kSimWaveformBytes> Waveform(int slot) const;
    // Which slot runs for which transfer, laid out as the FX2's GPIFWFSELECT: bits 7-6 single
    // write, 5-4 single read, 3-2 FIFO write, 1-0 FIFO read. kDefaultWaveforms until set.
    void SelectWaveforms(std::uint8_t selection);
    static constexpr std::uint8_t kDefaultWaveforms = 0xE4;
    // The idle setting; its bit 0 is the clock's level while no waveform runs.
    void SetIdleSetting(std::uint8_t setting);
    // The level of RDY0 as the board's wiring drives it; a waveform waiting on it goes on.
    void SetRdy0(bool level);
    // The IFCLK rate the board's firmware sets for the GPIF; the state lengths count its cycles.
    // A rate fixed by the clock's settings (BoardClockSettings::ifclkHz) stands instead.
    void SetIfclk(std::uint32_t hz);
    // The rate the GPIF runs at: the one figure its virtual time is computed from.
    std::uint32_t IfclkHz() const { return ifclkHz_; }
    // The FX2's two internal IFCLK rates.
    static constexpr std::uint32_t kFastIfclkHz = 48'000'000;
    static constexpr std::uint32_t kSlowIfclkHz = 30'000'000;

    // Each start replaces a running transfer and runs as far as it can before returning.
    void StartWrite(std::uint32_t words);       // the FIFO-write slot once per output word
    void StartRead(std::uint32_t words);        // the FIFO-read slot once per word read
    void StartSingleWrite(std::uint16_t data);  // the single-write slot once
    // Idle at once with the done flag set; the FIFOs keep their words.
    void Abort();
    void ResetOutput();
    void ResetInput();
    // Abort, and both FIFOs emptied.
    void Stop();

    // kPerTransfer: feeds the running write transfer with 16-bit words, low byte first. False
    // (nothing taken) for an odd length, no write transfer running, or more words than it still
    // needs.
    bool FeedWords(std::span<const std::uint8_t> bytes);
    // kEndpoints: puts 16-bit words (low byte first; an even count of bytes) into the output FIFO
    // for whichever write transfer runs now or later.
    void QueueWords(std::span<const std::uint8_t> bytes);
    std::size_t QueuedWords() const { return outFifo_.size() - outHead_; }
    // kEndpoints: the output words taken since the FIFO was last reset, on a clocked board only
    // those taken by `ns` (the engine runs ahead of the clock).
    std::size_t WordsTakenBy(std::uint64_t ns) const;
    // On a clocked board: how long FIFO writes waited, after their first word, for words that had
    // not arrived (the GPIF starved), since the board was made.
    std::uint64_t StarvedNs() const { return starvedNs_; }
    // Byte `at` of the input FIFO (at < InputBytes()), read without taking it.
    std::uint8_t InputByte(std::size_t at) const { return inFifo_[inHead_ + at]; }
    BoardClock& Clock() { return boardClock_; }
    // On a clocked board: the bulk transfer whose bytes come next has its first packet at the
    // board at `ns`, and each further one a packet time later; the GPIF clocks no word before it
    // is there.
    void BulkArrives(std::uint64_t ns) { arrivalNs_ = ns; }
    // Moves at most out.size() bytes of the input FIFO to `out`; returns how many.
    std::size_t DrainInput(std::span<std::uint8_t> out);
    // Drops the first `bytes` of the input FIFO (all of it when it holds fewer).
    void DiscardInput(std::size_t bytes);
    void DropInput() { ResetInput(); }
    std::size_t InputBytes() const { return inFifo_.size() - inHead_; }

    // The done flag: no transfer running, or the last one ended (on a clocked board: by now).
    bool Done() const { return done_ && (!clocked_ || boardClock_.Now() >= doneAt_); }
    // On a clocked board: when the last transfer ended or will end (kNever while it cannot).
    std::uint64_t DoneAt() const { return done_ ? doneAt_ : kNever; }
    // When the words in the input FIFO have all been sampled (0 on the instant board).
    std::uint64_t InputReadyAt() const { return lastSampleAt_; }
    // What the last transfer started was, for the figures of a poll.
    PollTarget Polled() const;

private:
    struct State {
        bool decision = false;
        bool data = false;
        bool next = false;
        bool clock = false;       // CTL0
        std::uint8_t length = 0;  // IFCLK cycles of a non-decision state
        std::uint8_t ifOne = 0;
        std::uint8_t ifZero = 0;
        std::uint8_t function = 0;
        std::uint8_t termA = 0;
        std::uint8_t termB = 0;
    };
    using Program = std::array<State, 7>;  // S0 to S6; S7 is idle
    // A waveform whose branches never depend on the chip takes the same path on every run; it
    // is kept as the ordered list of what happens on the wires along that path.
    enum class Event : std::uint8_t { kEdge, kEdgeInData, kFall, kData, kNext };
    struct TimedEvent {
        Event event;
        std::uint32_t atNs;  // from the start of the run, at the IFCLK rate it was traced at
    };
    struct Path {
        bool straight = false;
        std::vector<TimedEvent> events;
        std::uint64_t ns = 0;  // of the whole run
    };
    enum class Kind { kNone, kWrite, kRead, kSingle };
    enum class Outcome { kIdle, kWaiting, kStuck };

    void Start(Kind kind, std::uint32_t words);
    void Run();
    template <bool kClocked>
    void RunTransfer();
    void TracePath(std::size_t slot);
    // The word a write puts on the bus: the output FIFO's first word, or the single write's data.
    std::uint16_t BusWord() const;
    // NEXT: a FIFO write moves on to its following word.
    void NextWord();
    // Instantiated for each board, so that the instant board's states make no test of the clock.
    template <bool kClocked>
    Outcome RunWaveform(const Program& program, int from);
    // A clocked waveform that waits for the chip's busy line to drop goes round the same loop
    // until then; whole rounds that end before the drop are skipped at once. A mark is where a
    // decision state was last reached with no DATA or NEXT since.
    struct LoopMark {
        bool set = false;
        std::uint64_t cycles = 0;
        std::uint32_t edges = 0;
    };
    void SkipBusyRounds(LoopMark& mark);
    // Virtual time of the GPIF's own work: `cycles_` IFCLK cycles after `baseNs_`. On the instant
    // board it times only the wires, for the chip: each transfer starts a control transfer's cost
    // after the last.
    std::uint64_t Time() const {
        return cycles_ == 0 ? baseNs_ : baseNs_ + NsOfCycles(cycles_, ifclkHz_);
    }
    std::uint64_t TimeAfter(std::uint64_t cycles) const {
        return baseNs_ + NsOfCycles(cycles_ + cycles, ifclkHz_);
    }
    // The time of a request's own change of the wires (an abort, a new idle level).
    std::uint64_t RequestTime() const { return clocked_ ? boardClock_.Now() : Time(); }
    // The GPIF waits for an event at `ns` (a word arriving, the host draining the FIFO).
    void WaitUntil(std::uint64_t ns);
    // The words of a bulk transfer (16-bit, low byte first) into the output FIFO; on a clocked
    // board each with the time its packet arrives.
    void PushWords(std::span<const std::uint8_t> bytes);
    void RunPath(const Path& path);
    // The state a decision goes to, with the inputs as they are now.
    std::uint8_t Decide(const State& state) const;
    bool Term(std::uint8_t term) const;
    bool LineLevel() const;
    void SetClock(bool level, bool hostLevel, std::uint64_t ns);
    // The line as the GPIF reads it at `ns`, into the input FIFO.
    void Sample(std::uint64_t ns);
    std::uint16_t Noise();

    Psoc1Target& target_;
    VirtualBoardCounts& counts_;
    const GpifFifos fifos_;
    bool noisy_;
    std::uint32_t noise_;

    std::array<std::array<std::uint8_t, kSimWaveformBytes>, 4> slots_{};
    std::array<Program, 4> programs_{};
    std::array<Path, 4> paths_{};
    std::uint8_t selection_ = kDefaultWaveforms;
    const std::optional<std::uint32_t> fixedIfclkHz_;
    std::uint32_t ifclkHz_;
    bool idleClock_ = false;
    bool rdy0_ = false;
    bool clock_ = false;
    bool hostLevel_ = false;  // what the board puts on the data line (low when not driving)

    Kind kind_ = Kind::kNone;
    bool stuck_ = false;  // a waveform hit its step bound: the transfer never finishes
    int waitingIn_ = -1;  // the state in which the running waveform waits for an input, or -1
    bool done_ = true;
    std::uint32_t total_ = 0;
    std::uint32_t runs_ = 0;
    std::uint32_t received_ = 0;
    std::uint16_t singleData_ = 0;
    std::vector<std::uint16_t> outFifo_;
    std::size_t outHead_ = 0;
    std::vector<std::uint8_t> inFifo_;
    std::size_t inHead_ = 0;

    BoardClock& boardClock_;
    const bool clocked_;
    std::uint64_t baseNs_ = 0;
    std::uint64_t cycles_ = 0;
    std::uint64_t doneAt_ = 0;
    std::uint64_t lastSampleAt_ = 0;
    Kind started_ = Kind::kNone;             // the last transfer started, kNone after a stop
    std::vector<std::uint64_t> outArrival_;  // clocked: when each word of the output FIFO came
    std::vector<std::uint64_t> outTaken_;    // clocked: when the GPIF took each of them
    std::uint64_t starvedNs_ = 0;
    std::uint64_t arrivalNs_ = 0;
};

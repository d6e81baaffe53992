// The board's GPIF as the board's firmware drives it.
//
// Waveforms. A slot holds a 32-byte descriptor: per state S0 to S6 a LENGTH/BRANCH byte, an
// OPCODE byte (bit 0 decision, bit 1 DATA, bit 2 NEXT; the other bits are not used on this
// board), an OUTPUT byte (bit 0 is CTL0, the chip's clock) and a LOGIC FUNCTION byte (bits 7-6:
// A AND B, A OR B, A XOR B, NOT A AND B; terms in bits 5-3 and 2-0). S7 is idle and ends the
// waveform. A state is run as a whole: the length of a non-decision state only passes time (the
// engine counts its cycles for the time of the wires, below). A non-decision state goes on to the
// next state, a
// decision state to the branch its logic function picks (bits 5-3 on 1, bits 2-0 on 0); its
// re-execute bit is not modelled. A decision that picks its own state changes nothing on the
// wires while it repeats, so the waveform waits there until an input changes (RDY0, from the
// board's port A). A waveform whose decisions never ask RDY1 takes the same path on every run
// while RDY0 keeps its level: the engine walks it once, when the slot is loaded or the idle level
// or RDY0 changes, and then replays its edges, samples and NEXTs for each word.
//
// Wires. CTL0 is the chip's clock; while no waveform runs it sits at bit 0 of the idle setting
// (PIO port 5). Each low-to-high change is a rising edge at which the chip takes the data line.
// RDY0 is the port-A bit the board's wiring gives it (board_wiring.h), RDY1 is the data line,
// every other term reads 0. Bit 0 of the bus is the data
// line; the board drives it only in the DATA states of a write, with bit 0 of the current word,
// and otherwise leaves it to the chip (low when the chip does not drive it). The other 15 bus
// bits are not connected: a read finds them floating.
//
// Transfers. The waveform selection says which slot runs for which transfer (slots 1, 0 and 3
// by default, as the start-up loads them). A triggered write runs the FIFO-write slot once per
// word of the output FIFO, waiting (between runs) for words the host has not sent yet; NEXT
// moves to the following word. A triggered read runs the FIFO-read slot once per word: each DATA
// state samples the line at its end, after the chip has driven the bit for the edge that began
// it, and puts a 16-bit word into the input FIFO (2048 bytes; a full FIFO makes the read wait for
// the host). A single write runs the single-write slot once, with the request's value as its
// data. The done flag is set once the transfer's runs are all done and the waveform is back at
// idle. A waveform that has not reached idle after kStepBound states is stuck: its transfer never
// finishes and the done flag stays clear until the next start or an abort. Whether a FIFO keeps
// its words from one transfer to the next is the board's choice (GpifFifos).
//
// Time. On a clocked board (board_clock.h) the engine still does a transfer's work as soon as the
// request or the words that allow it arrive, so the chip sees the bits in the order the board
// received them, but it also keeps the virtual time of every state: a non-decision state lasts its
// LENGTH in IFCLK cycles, a decision state one cycle. A transfer starts at its request's SETUP
// stage, a write's word is clocked no earlier than the packet holding it has arrived, and the
// done flag shows only once the clock has reached the transfer's end. The chip hears each edge at
// its time, and the line it drives reads as it would at that time. Waveforms are then always run
// state by state.
//
// The wires' time. On both boards the chip hears every rising and falling edge of the clock, and
// the GPIF samples the line, at a time in nanoseconds: the cycles of the states before it at the
// IFCLK rate (a straight path keeps each event's time within the run). On the clocked board that
// is the board's time; the instant board keeps it for the wires alone and starts each transfer a
// control transfer's cost after the last, as a USB request takes at least that long (a transfer
// its fast mode starts itself comes sooner on a board: only the low time before a transfer's
// first edge is longer here than there, never a bit within it). The chip judges from these times
// whether it can follow the clock (psoc1_target.cpp).

#include "sim/engine/gpif_engine.h"

#include <algorithm>

namespace {

constexpr std::uint32_t kStepBound = 4 * kSimMaxBusyClocks;
constexpr std::size_t kInFifoBytes = 2048;
constexpr int kIdleState = 7;
// Where each kind of transfer finds its slot in the waveform selection.
constexpr int kFifoReadShift = 0;
constexpr int kFifoWriteShift = 2;
constexpr int kSingleWriteShift = 6;

constexpr std::uint8_t kTermRdy0 = 0;
constexpr std::uint8_t kTermRdy1 = 1;
enum LogicFunction : std::uint8_t { kAnd = 0, kOr = 1, kXor = 2, kNotAAndB = 3 };

constexpr std::uint16_t kFloatingBits = 0xFFFE;

}  // namespace

GpifEngine::GpifEngine(Psoc1Target& target, VirtualBoardCounts& counts,
                       std::optional<std::uint32_t> noiseSeed, BoardClock& clock, GpifFifos fifos)
    : target_(target),
      counts_(counts),
      fifos_(fifos),
      noisy_(noiseSeed.has_value()),
      noise_(noiseSeed.value_or(0) == 0 ? 0x9E3779B9u : *noiseSeed),
      fixedIfclkHz_(clock.Settings().ifclkHz),
      ifclkHz_(fixedIfclkHz_.value_or(kFastIfclkHz)),
      boardClock_(clock),
      clocked_(clock.On()) {}

void GpifEngine::LoadWaveform(int slot, std::span<const std::uint8_t, kSimWaveformBytes> bytes) {
    const auto index = static_cast<std::size_t>(slot & 3);
    std::copy(bytes.begin(), bytes.end(), slots_[index].begin());
    for (std::size_t s = 0; s < programs_[index].size(); ++s) {
        const std::uint8_t lengthBranch = bytes[s];
        const std::uint8_t opcode = bytes[8 + s];
        const std::uint8_t logic = bytes[24 + s];
        State& state = programs_[index][s];
        state.decision = (opcode & 0x01) != 0;
        state.data = (opcode & 0x02) != 0;
        state.next = (opcode & 0x04) != 0;
        state.clock = (bytes[16 + s] & 0x01) != 0;
        state.length = lengthBranch;
        state.ifOne = static_cast<std::uint8_t>((lengthBranch >> 3) & 7);
        state.ifZero = static_cast<std::uint8_t>(lengthBranch & 7);
        state.function = static_cast<std::uint8_t>(logic >> 6);
        state.termA = static_cast<std::uint8_t>((logic >> 3) & 7);
        state.termB = static_cast<std::uint8_t>(logic & 7);
    }
    TracePath(index);
}

void GpifEngine::TracePath(std::size_t slot) {
    Path& path = paths_[slot];
    path.straight = false;
    path.events.clear();
    std::array<bool, kIdleState> visited{};
    bool clock = idleClock_;
    std::uint32_t at = 0;
    const auto AtNs = [this](std::uint32_t cycles) {
        return static_cast<std::uint32_t>(NsOfCycles(cycles, ifclkHz_));
    };
    int s = 0;
    while (s != kIdleState) {
        const State& state = programs_[slot][static_cast<std::size_t>(s)];
        const bool asksChip = state.decision && state.ifOne != state.ifZero &&
                              (state.termA == kTermRdy1 || state.termB == kTermRdy1);
        if (visited[static_cast<std::size_t>(s)] || asksChip) {
            return;  // loops, waits or asks the chip: run it state by state
        }
        visited[static_cast<std::size_t>(s)] = true;
        const std::uint32_t cycles = state.decision ? 1u : state.length;
        if (state.clock != clock) {
            path.events.push_back(
                {state.clock ? (state.data ? Event::kEdgeInData : Event::kEdge) : Event::kFall,
                 AtNs(at)});
        }
        clock = state.clock;
        if (state.data) {
            path.events.push_back({Event::kData, AtNs(at + cycles)});  // sampled at its end
        }
        if (state.next) {
            path.events.push_back({Event::kNext, AtNs(at)});
        }
        at += cycles;
        s = state.decision ? Decide(state) : s + 1;
    }
    if (idleClock_ != clock) {
        path.events.push_back({idleClock_ ? Event::kEdge : Event::kFall, AtNs(at)});
    }
    path.ns = NsOfCycles(at, ifclkHz_);
    path.straight = true;
}

std::span<const std::uint8_t, kSimWaveformBytes> GpifEngine::Waveform(int slot) const {
    return slots_[static_cast<std::size_t>(slot & 3)];
}

void GpifEngine::SetIfclk(std::uint32_t hz) {
    const std::uint32_t rate = fixedIfclkHz_.value_or(hz);
    if (rate != ifclkHz_) {
        baseNs_ = Time();  // the states so far keep their time
        cycles_ = 0;
        ifclkHz_ = rate;
        for (std::size_t slot = 0; slot < paths_.size(); ++slot) {
            TracePath(slot);  // its events' times are the rate's
        }
    }
}

void GpifEngine::SetIdleSetting(std::uint8_t setting) {
    const bool idle = (setting & 1) != 0;
    if (idle != idleClock_) {
        idleClock_ = idle;
        for (std::size_t slot = 0; slot < paths_.size(); ++slot) {
            TracePath(slot);  // the edges at the start and end of a run depend on the idle level
        }
    }
    if (!stuck_ && waitingIn_ < 0) {
        if (clocked_) {
            target_.CatchUp(boardClock_.Now());
        }
        SetClock(idleClock_, false, RequestTime());  // only an idle GPIF shows its idle levels
    }
}

void GpifEngine::SetRdy0(bool level) {
    if (level == rdy0_) {
        return;
    }
    rdy0_ = level;
    for (std::size_t slot = 0; slot < paths_.size(); ++slot) {
        TracePath(slot);  // a decision on RDY0 may now take the other branch
    }
    if (waitingIn_ >= 0) {
        if (clocked_) {
            WaitUntil(boardClock_.Now());  // it goes on from the moment RDY0 changed
        }
        Run();
    }
}

void GpifEngine::StartWrite(std::uint32_t words) {
    Start(Kind::kWrite, words);
}

void GpifEngine::StartRead(std::uint32_t words) {
    Start(Kind::kRead, words);
}

void GpifEngine::StartSingleWrite(std::uint16_t data) {
    singleData_ = data;
    Start(Kind::kSingle, 1);
}

void GpifEngine::SelectWaveforms(std::uint8_t selection) {
    selection_ = selection;
}

void GpifEngine::Start(Kind kind, std::uint32_t words) {
    Abort();
    if (fifos_ == GpifFifos::kPerTransfer) {
        ResetOutput();
    }
    if (clocked_) {
        baseNs_ = boardClock_.Now();
        cycles_ = 0;
        doneAt_ = kNever;
        target_.CatchUp(baseNs_);
    } else {
        baseNs_ = Time() + boardClock_.Settings().costs.controlNs;
        cycles_ = 0;
    }
    started_ = kind;
    kind_ = kind;
    total_ = words;
    runs_ = 0;
    received_ = 0;
    done_ = false;
    Run();
}

void GpifEngine::Abort() {
    if (clocked_) {
        doneAt_ = boardClock_.Now();
    }
    started_ = Kind::kNone;
    kind_ = Kind::kNone;
    stuck_ = false;
    waitingIn_ = -1;
    hostLevel_ = false;
    SetClock(idleClock_, false, RequestTime());
    done_ = true;
}

void GpifEngine::ResetOutput() {
    outFifo_.clear();
    outArrival_.clear();
    outTaken_.clear();
    outHead_ = 0;
}

void GpifEngine::PushWords(std::span<const std::uint8_t> bytes) {
    const std::size_t words = bytes.size() / 2;
    const std::size_t first = outFifo_.size();
    outFifo_.resize(first + words);
    for (std::size_t w = 0; w < words; ++w) {
        outFifo_[first + w] = static_cast<std::uint16_t>(bytes[2 * w] | (bytes[2 * w + 1] << 8));
    }
    if (clocked_) {
        const std::uint64_t packetNs = boardClock_.Settings().costs.bulkPacketNs;
        for (std::size_t w = 0; w < words; ++w) {
            outArrival_.push_back(arrivalNs_ + 2 * w / kBulkPacketBytes * packetNs);
        }
    }
}

void GpifEngine::ResetInput() {
    inFifo_.clear();
    inHead_ = 0;
}

void GpifEngine::Stop() {
    Abort();
    ResetOutput();
    ResetInput();
}

bool GpifEngine::FeedWords(std::span<const std::uint8_t> bytes) {
    if (kind_ != Kind::kWrite || bytes.size() % 2 != 0) {
        return false;
    }
    const std::size_t words = bytes.size() / 2;
    if (words > total_ - received_) {
        return false;
    }
    received_ += static_cast<std::uint32_t>(words);
    PushWords(bytes);
    Run();
    return true;
}

std::size_t GpifEngine::DrainInput(std::span<std::uint8_t> out) {
    const std::size_t n = std::min(out.size(), InputBytes());
    const auto first = inFifo_.begin() + static_cast<std::ptrdiff_t>(inHead_);
    std::copy(first, first + static_cast<std::ptrdiff_t>(n), out.begin());
    inHead_ += n;
    if (inHead_ == inFifo_.size()) {
        ResetInput();
    }
    if (kind_ == Kind::kRead) {
        if (clocked_) {
            WaitUntil(boardClock_.Now());
        }
        Run();  // room again for a read that waited
    }
    return n;
}

void GpifEngine::QueueWords(std::span<const std::uint8_t> bytes) {
    PushWords(bytes);
    if (kind_ == Kind::kWrite) {
        Run();
    }
}

void GpifEngine::DiscardInput(std::size_t bytes) {
    inHead_ += std::min(bytes, InputBytes());
    if (inHead_ == inFifo_.size()) {
        ResetInput();
    }
    if (kind_ == Kind::kRead) {
        Run();
    }
}

PollTarget GpifEngine::Polled() const {
    switch (started_) {
        case Kind::kWrite:
            return PollTarget::kSend;
        case Kind::kSingle:
            return PollTarget::kHandshake;
        default:
            return PollTarget::kOther;
    }
}

void GpifEngine::WaitUntil(std::uint64_t ns) {
    if (ns > Time()) {
        baseNs_ = ns;
        cycles_ = 0;
    }
}

void GpifEngine::Run() {
    if (clocked_) {
        RunTransfer<true>();
    } else {
        RunTransfer<false>();
    }
}

// Instantiated for each board, as RunWaveform is.
template <bool kClocked>
void GpifEngine::RunTransfer() {
    while (kind_ != Kind::kNone && !stuck_) {
        if (runs_ == total_) {
            kind_ = Kind::kNone;
            done_ = true;
            if constexpr (kClocked) {
                doneAt_ = Time();
            }
            if (fifos_ == GpifFifos::kPerTransfer) {
                ResetOutput();
            }
            return;
        }
        int shift = kSingleWriteShift;
        if (kind_ == Kind::kWrite) {
            if (outHead_ == outFifo_.size()) {
                return;  // waits for the host's next words
            }
            if (kClocked && outHead_ < outArrival_.size()) {
                if (runs_ > 0 && outArrival_[outHead_] > Time()) {
                    starvedNs_ += outArrival_[outHead_] - Time();
                }
                WaitUntil(outArrival_[outHead_]);
            }
            shift = kFifoWriteShift;
        } else if (kind_ == Kind::kRead) {
            if (InputBytes() + 2 > kInFifoBytes) {
                return;  // waits for the host to drain the FIFO
            }
            shift = kFifoReadShift;
        }
        const int slot = (selection_ >> shift) & 3;
        const auto index = static_cast<std::size_t>(slot);
        if (!kClocked && paths_[index].straight && waitingIn_ < 0) {
            RunPath(paths_[index]);
        } else {
            const int from = std::max(waitingIn_, 0);
            const Outcome outcome = RunWaveform<kClocked>(programs_[index], from);
            if (outcome == Outcome::kWaiting) {
                return;
            }
            waitingIn_ = -1;
            if (outcome == Outcome::kStuck) {
                stuck_ = true;
                return;
            }
        }
        ++runs_;
    }
}

std::uint16_t GpifEngine::BusWord() const {
    if (kind_ != Kind::kWrite) {
        return singleData_;
    }
    return outHead_ < outFifo_.size() ? outFifo_[outHead_] : 0;
}

void GpifEngine::NextWord() {
    if (kind_ == Kind::kWrite && outHead_ < outFifo_.size()) {
        ++outHead_;
        if (clocked_) {
            outTaken_.push_back(Time());
        }
    }
}

std::size_t GpifEngine::WordsTakenBy(std::uint64_t ns) const {
    if (!clocked_) {
        return outHead_;
    }
    return static_cast<std::size_t>(std::upper_bound(outTaken_.begin(), outTaken_.end(), ns) -
                                    outTaken_.begin());
}

template <bool kClocked>
GpifEngine::Outcome GpifEngine::RunWaveform(const Program& program, int from) {
    const bool writing = kind_ != Kind::kRead;
    std::uint16_t word = BusWord();
    std::array<LoopMark, 7> marks{};  // per decision state, on a clocked board
    int s = from;
    bool resumed = waitingIn_ >= 0;  // the waiting state has done its work already
    for (std::uint32_t step = 0; step < kStepBound; ++step) {
        if constexpr (kClocked) {
            target_.CatchUp(Time());
        }
        if (s == kIdleState) {
            hostLevel_ = false;
            if (idleClock_ != clock_) {
                SetClock(idleClock_, false, Time());
            }
            return Outcome::kIdle;
        }
        const State& state = program[static_cast<std::size_t>(s)];
        const std::uint64_t cycles = state.decision ? 1 : state.length;
        if (!resumed) {
            // The board drives the line only in a write's DATA states; undriven it reads low.
            hostLevel_ = writing && state.data && (word & 1) != 0;
            if (state.clock != clock_) {
                SetClock(state.clock, hostLevel_, Time());  // the time only for an edge
            }
            if (state.data && !writing) {
                const std::uint64_t end = TimeAfter(cycles);  // a DATA state samples at its end
                if constexpr (kClocked) {
                    lastSampleAt_ = end;
                    target_.CatchUp(lastSampleAt_);
                }
                Sample(end);
            }
            if (state.next) {
                NextWord();
                word = BusWord();
            }
            if (kClocked && (state.data || state.next)) {
                marks = {};  // a round through here is not a round of waiting
            }
        }
        resumed = false;
        if (!state.decision) {
            cycles_ += cycles;
            ++s;
            continue;
        }
        if constexpr (kClocked) {
            SkipBusyRounds(marks[static_cast<std::size_t>(s)]);
        }
        cycles_ += cycles;
        const int next = Decide(state);
        if (next == s && !state.data && !state.next) {
            waitingIn_ = s;  // repeating it changes nothing until an input does
            return Outcome::kWaiting;
        }
        s = next;
    }
    return Outcome::kStuck;
}

std::uint8_t GpifEngine::Decide(const State& state) const {
    const bool a = Term(state.termA);
    const bool b = Term(state.termB);
    bool result = a && b;
    switch (state.function) {
        case kOr:
            result = a || b;
            break;
        case kXor:
            result = a != b;
            break;
        case kNotAAndB:
            result = !a && b;
            break;
        default:
            break;
    }
    return result ? state.ifOne : state.ifZero;
}

void GpifEngine::RunPath(const Path& path) {
    const bool writing = kind_ != Kind::kRead;
    std::uint16_t word = BusWord();
    const std::uint64_t start = Time();
    for (const TimedEvent& timed : path.events) {
        switch (timed.event) {
            case Event::kEdgeInData:
                hostLevel_ = writing && (word & 1) != 0;
                ++counts_.clockEdges;
                target_.RisingEdge(hostLevel_, start + timed.atNs);
                break;
            case Event::kEdge:
                hostLevel_ = false;
                ++counts_.clockEdges;
                target_.RisingEdge(false, start + timed.atNs);
                break;
            case Event::kFall:
                target_.FallingEdge(start + timed.atNs);
                break;
            case Event::kData:
                if (!writing) {
                    Sample(start + timed.atNs);
                }
                break;
            case Event::kNext:
                NextWord();
                word = BusWord();
                break;
        }
    }
    baseNs_ = start + path.ns;  // the instant board's wires only: no cycle count to keep
    cycles_ = 0;
    hostLevel_ = false;
    clock_ = idleClock_;
}

void GpifEngine::SkipBusyRounds(LoopMark& mark) {
    const std::uint64_t busyUntil = target_.BusyUntil();
    const std::uint64_t now = Time();
    if (busyUntil == 0 || busyUntil == kNever || now >= busyUntil) {
        mark = {};
        return;
    }
    // The chip ignores the edges of every round until its line drops, so a round that brought no
    // data and no word changes nothing but the time and the edge count.
    if (mark.set && cycles_ > mark.cycles) {
        const std::uint64_t round = cycles_ - mark.cycles;
        const std::uint32_t edges = counts_.clockEdges - mark.edges;
        const std::uint64_t rounds = CyclesIn(busyUntil - now, ifclkHz_) / round;
        cycles_ += rounds * round;
        counts_.clockEdges += static_cast<std::uint32_t>(rounds * edges);
        target_.CatchUp(Time());
    }
    mark = {true, cycles_, counts_.clockEdges};
}

bool GpifEngine::Term(std::uint8_t term) const {
    if (term == kTermRdy0) {
        return rdy0_;
    }
    return term == kTermRdy1 && LineLevel();
}

bool GpifEngine::LineLevel() const {
    return target_.Driving() ? target_.DrivenLevel() : hostLevel_;
}

void GpifEngine::SetClock(bool level, bool hostLevel, std::uint64_t ns) {
    if (level && !clock_) [[unlikely]] {
        ++counts_.clockEdges;
        target_.RisingEdge(hostLevel, ns);
    } else if (!level && clock_) [[unlikely]] {
        target_.FallingEdge(ns);
    }
    clock_ = level;
}

void GpifEngine::Sample(std::uint64_t ns) {
    const bool level = target_.DrivingAt(ns) ? target_.DrivenLevelAt(ns) : hostLevel_;
    if (level != LineLevel()) {
        ++counts_.earlySamples;
    }
    std::uint16_t word = level ? 1 : 0;
    if (noisy_) {
        word = static_cast<std::uint16_t>(word | (Noise() & kFloatingBits));
    }
    inFifo_.push_back(static_cast<std::uint8_t>(word & 0xFF));
    inFifo_.push_back(static_cast<std::uint8_t>(word >> 8));
}

std::uint16_t GpifEngine::Noise() {
    noise_ ^= noise_ << 13;  // xorshift32: cheap and reproducible from the seed
    noise_ ^= noise_ >> 17;
    noise_ ^= noise_ << 5;
    return static_cast<std::uint16_t>(noise_ >> 8);
}

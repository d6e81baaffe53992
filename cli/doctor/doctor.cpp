#include "cli/doctor/doctor.h"

#include <array>
#include <memory>
#include <sstream>

#include "board/board_commands.h"
#include "board/board_configuration.h"
#include "board/forwarding_channel.h"
#include "board/stopping_channel.h"
#include "board/tracing_channel.h"
#include "board/usb_listing_text.h"
#include "cli/output/cli_host.h"
#include "cli/output/cli_output.h"
#include "cli/output/cli_view.h"
#include "cli/output/stop_signals.h"
#include "firmware/protocol.h"
#include "issp/target_operations.h"
#include "platform/user_language.h"
#include "text/hex_text.h"
#include "ui/main_window.h"

namespace {

using Result = DoctorStep::Result;

constexpr std::size_t kLoopbackBytes = 64;  // one packet at full speed and at high speed
constexpr int kTimingSends = 50;
constexpr int kTimingLeastHits = 45;  // nine in ten sends done at their first poll
constexpr std::size_t kLevelWords = 12;
constexpr int kAccessPauseMs = 100;  // as the window's target access: the supply settles
// A learned send wait above 5/4 of the computed one: the GPIF runs below about 38 MHz.
constexpr struct {
    std::uint64_t num;
    std::uint64_t den;
} kSlowestNormalWait{5, 4};

std::string Hex2Text(std::uint32_t value) {
    std::array<char, 2> digits{};
    return std::string(Hex2(value, digits));
}

std::string Hex4Text(std::uint32_t value) {
    std::array<char, 4> digits{};
    return std::string(Hex4(value, digits));
}

// bcdDevice as the firmware's build sets it: major, minor and patch in 8, 4 and 4 bits.
std::string VersionText(std::uint16_t bcd) {
    return std::to_string(bcd >> 8) + "." + std::to_string((bcd >> 4) & 0xF) + "." +
           std::to_string(bcd & 0xF);
}

// The transfer that failed, from the trace: its last line that ends in "-> fail".
std::string FailedTransfer(const std::string& trace) {
    constexpr std::string_view kFailed = " -> fail\n";
    const std::size_t at = trace.rfind(kFailed);
    if (at == std::string::npos) {
        return "no transfer failed";
    }
    const std::size_t start = trace.rfind('\n', at);
    const std::size_t first = start == std::string::npos ? 0 : start + 1;
    return trace.substr(first, at + kFailed.size() - 1 - first);
}

// Counts, for every GPIF FIFO write, whether the first read of port 5 after it found the done
// flag: the first-poll hits of the sends.
class FirstPollWatch : public ForwardingChannel {
public:
    using ForwardingChannel::ForwardingChannel;

    std::int32_t VendorRequest(DeviceHandle handle, std::int32_t direction, std::int32_t recipient,
                               std::int32_t request, std::int32_t value, std::int32_t index,
                               std::uint8_t* buffer, std::uint32_t length,
                               std::uint32_t& bytesReturned) override {
        const std::int32_t ok = ForwardingChannel::VendorRequest(
            handle, direction, recipient, request, value, index, buffer, length, bytesReturned);
        const int wire = request & 0xFF;
        if (wire == static_cast<int>(AVERLIN_REQUEST_TRIGGER_GPIF) + AVERLIN_GPIF_KIND_WRITE) {
            awaitingFirstPoll_ = true;
            ++sends;
        } else if (wire == AVERLIN_REQUEST_READ_PIO_PORT &&
                   (index & AVERLIN_PORT_MASK) == AVERLIN_PORT_GPIF && awaitingFirstPoll_) {
            awaitingFirstPoll_ = false;
            if (ok != 0 && bytesReturned > 0 && (buffer[0] & AVERLIN_PORT_GPIF_DONE) != 0) {
                ++hits;
            }
        }
        return ok;
    }

    std::uint32_t sends = 0;
    std::uint32_t hits = 0;

private:
    bool awaitingFirstPoll_ = false;
};

// The texts of the window's two boxes, kept for the step that reads them.
class KeptPanel : public TextPanel {
public:
    void SetText(TextBox box, std::string_view text) override {
        (box == TextBox::Text_Stat ? stat : data) = text;
    }
    std::string_view GetText(TextBox box, std::span<char> buffer) override {
        const std::string& text = box == TextBox::Text_Stat ? stat : data;
        const std::size_t n = std::min(text.size(), buffer.size());
        std::copy_n(text.begin(), n, buffer.begin());
        return {buffer.data(), n};
    }
    void Repaint(TextBox /*box*/) override {}
    std::string stat;
    std::string data;
};

class Doctor {
public:
    Doctor(const DoctorOptions& options, DoctorBoard& board, std::FILE* out, std::FILE* err,
           DoctorFindings& findings, const std::atomic<int>* stop, BoardClock* clock)
        : options_(options),
          board_(board),
          out_(out),
          findings_(findings),
          output_(out, err, CliOutput::Mode::kQuiet, !UserReadsJapanese()),
          host_(output_, board.Sleeps(), clock, stop),
          tracing_(board.Channel(), trace_),
          watch_(tracing_),
          stop_(stop) {
        if (stop != nullptr) {
            stopping_ = std::make_unique<StoppingChannel>(watch_, *stop);
        }
    }

    ExitStatus Run() {
        Usb();
        Firmware();
        DataPath();
        PortA();
        Target();
        GetId();
        Timing();
        if (commands_) {
            commands_->CloseBoard();
        }
        if (Stopped()) {
            return static_cast<ExitStatus>(stop_->load());
        }
        for (const DoctorStep& step : findings_.steps) {
            if (step.result == Result::kFail) {
                return step.status;
            }
        }
        return ExitStatus::kSuccess;
    }

private:
    // Outermost, so that a transfer a stop refuses never reaches the trace: it was never sent.
    DriverChannel& Channel() {
        return stopping_ ? static_cast<DriverChannel&>(*stopping_) : watch_;
    }

    bool Stopped() const { return stop_ != nullptr && stop_->load() != 0; }

    void Report(int number, std::string_view name, Result result, std::string saw,
                std::string check = {}, ExitStatus status = ExitStatus::kBoardFailure) {
        if (Stopped() && result != Result::kOk) {
            // What failed is the stop's refusal, not the board.
            result = Result::kSkip;
            saw = "stopped by " + std::string(StopName(stop_->load()));
            check.clear();
        }
        DoctorStep step{number,           name,
                        result,           std::move(saw),
                        std::move(check), result == Result::kFail ? status : ExitStatus::kSuccess};
        output_.Flush();  // the messages of the step first
        std::fputs(DoctorLine(step).c_str(), out_);
        std::fflush(out_);
        findings_.steps.push_back(std::move(step));
    }

    // Whether the step before may be built on; a skip line says why not.
    bool Needs(bool ready, int number, std::string_view name, std::string_view why) {
        if (!ready) {
            Report(number, name, Result::kSkip, std::string(why));
        }
        return ready;
    }

    std::string Refused() {
        commands_.reset();  // the board command closed the board
        open_ = false;
        closedBy_ = "the board was closed after the refused request";
        return "a request was refused (" + FailedTransfer(trace_.str()) +
               "); the board command's message is above";
    }

    // Opens the board with the window's own command, which also loads a blank board.
    bool Open() {
        commands_ = std::make_unique<BoardCommands>(Channel(), host_);
        try {
            commands_->OpenBoard();
        } catch (const FatalPathEnded&) {
            commands_.reset();
            return false;
        }
        open_ = true;
        return true;
    }

    void Close() {
        if (commands_) {
            commands_->CloseBoard();
            commands_.reset();
        }
        open_ = false;
    }

    void Usb() {
        constexpr std::string_view kName = "USB";
        const std::optional<UsbBoardDescription> found = board_.Describe();
        findings_.description = found;
        if (!found) {
            Report(1, kName, Result::kFail, "no board found",
                   "the board is plugged in, its power LED lit; another cable or port; a blank "
                   "board answers as 04B4:8613 (averlin-cli list shows what is found)");
            closedBy_ = "needs the board (step 1)";
            return;
        }
        std::string saw = Hex4Text(found->vendor) + ":" + Hex4Text(found->product);
        if (found->bootRom) {
            saw += " (a blank FX2: its boot ROM answers; the open loads the firmware)";
        } else if (!found->productName.empty()) {
            saw += " \"" + found->productName + "\"";
        }
        saw += ", " + std::string(UsbSpeedText(found->speed)) + ", driver " + board_.DriverName();
        const std::optional<std::string> rule = board_.AccessRule();
        if (!Open()) {
            std::string check = board_.OpenFailureReport();
            if (rule && rule->empty()) {
                check += (check.empty() ? "" : "; ") + std::string("no udev rule is installed");
            }
            Report(1, kName, Result::kFail, saw + "; it could not be opened",
                   check.empty() ? "the board's driver; another program that has it open" : check);
            closedBy_ = "needs the board (step 1)";
            return;
        }
        saw += "; opened";
        if (rule) {
            saw += rule->empty() ? "; no udev rule installed (opened all the same)"
                                 : "; udev rule " + *rule;
        }
        if (found->speed == UsbBoardDescription::Speed::kFull) {
            saw += " (a USB 1.1 port or hub: it works, more slowly)";
        }
        Report(1, kName, Result::kOk, std::move(saw));
    }

    void Firmware() {
        constexpr std::string_view kName = "firmware";
        if (!Needs(open_, 2, kName, "needs the board (step 1)")) {
            return;
        }
        const std::optional<UsbBoardDescription> now = board_.Describe();
        if (now) {
            findings_.description = now;
        }
        if (!now || now->bootRom) {
            Report(2, kName, Result::kFail,
                   now ? "the boot ROM still answers: no firmware runs"
                       : "the board's descriptors could not be read after the open",
                   "unplug the board and plug it in again; averlin-cli firmware load");
            return;
        }
        firmware_ = board_.FirmwareOf(*now);
        const std::string version = VersionText(now->bcdDevice);
        std::string saw;
        switch (*firmware_) {
            case DoctorFirmware::kAverlin:
                saw = "Averlin firmware " + version + " (bcdDevice " + Hex4Text(now->bcdDevice) +
                      "), serial " + (now->serial.empty() ? "none" : now->serial) +
                      "; offers the board's requests, the bulk loopback, the boot EEPROM "
                      "request and WinUSB's descriptors";
                if (options_.builtInFirmware && *options_.builtInFirmware != now->bcdDevice) {
                    saw += " (this program carries firmware " +
                           VersionText(*options_.builtInFirmware) +
                           ": averlin-cli firmware eeprom-write puts it on the board)";
                }
                break;
            case DoctorFirmware::kVirtualModel:
                saw =
                    "the virtual board's own model of the firmware; offers the board's "
                    "requests and the bulk loopback";
                break;
            case DoctorFirmware::kOther:
                saw = "another firmware, version " + version + " (bcdDevice " +
                      Hex4Text(now->bcdDevice) +
                      "); offers the board's requests as far as is known, no loopback";
                break;
        }
        Report(2, kName, Result::kOk, std::move(saw));
    }

    void DataPath() {
        constexpr std::string_view kName = "data path";
        if (!Needs(open_ && firmware_, 3, kName, "needs the firmware (step 2)")) {
            return;
        }
        if (*firmware_ == DoctorFirmware::kOther) {
            Report(3, kName, Result::kSkip, "another firmware has no loopback request");
            return;
        }
        const DeviceHandle handle = commands_->BoardHandle();
        std::array<std::uint8_t, 2> answer{};
        std::uint32_t got = 0;
        const auto step = [&](std::int32_t which) {
            answer = {};
            return Channel().VendorRequest(handle, kDirectionBoardToHost, 0,
                                           AVERLIN_REQUEST_LOOPBACK, 0, which, answer.data(),
                                           AVERLIN_ANSWER_BYTES, got) != 0;
        };
        const std::string check =
            "the USB cable and port (no long or unpowered hub); the board's supply and crystal";
        if (!step(AVERLIN_LOOPBACK_ARM)) {
            Report(3, kName, Result::kFail, "the board refused the loopback request",
                   "the firmware: averlin-cli firmware eeprom-write puts this program's on the "
                   "board; then unplug it and plug it in again");
            return;
        }
        std::array<std::uint8_t, kLoopbackBytes> sent{};
        for (std::size_t i = 0; i < sent.size(); ++i) {
            sent[i] = static_cast<std::uint8_t>(i * 37 + 11);
        }
        const bool written =
            Channel().BulkWrite(handle, kBulkOutPipe, sent.data(), kLoopbackBytes, got) != 0 &&
            got == kLoopbackBytes;
        // Given back whatever came, so that the FIFOs serve the GPIF again.
        const bool givenBack = step(AVERLIN_LOOPBACK_RETURN);
        const std::uint32_t kept = static_cast<std::uint32_t>(answer[0] | (answer[1] << 8));
        std::array<std::uint8_t, kLoopbackBytes> back{};
        std::uint32_t received = 0;
        const bool read = kept != 0 && Channel().BulkRead(handle, kBulkInPipe, back.data(),
                                                          kLoopbackBytes, received) != 0;
        if (!written || !givenBack || !read || received != kLoopbackBytes) {
            const std::string saw = !written ? "the bulk OUT transfer of " +
                                                   std::to_string(kLoopbackBytes) +
                                                   " bytes on EP2 failed"
                                    : !givenBack ? "the board refused to give the packet back"
                                    : !read      ? "the board kept " + std::to_string(kept) +
                                                  " bytes but the bulk IN transfer on EP6 failed"
                                            : std::to_string(kLoopbackBytes) + " bytes sent, " +
                                                  std::to_string(received) + " came back";
            Report(3, kName, Result::kFail, saw, check);
            return;
        }
        for (std::size_t i = 0; i < sent.size(); ++i) {
            if (back[i] != sent[i]) {
                Report(3, kName, Result::kFail,
                       "byte " + std::to_string(i) + " came back as " + Hex2Text(back[i]) +
                           ", sent as " + Hex2Text(sent[i]),
                       check);
                return;
            }
        }
        Report(3, kName, Result::kOk,
               std::to_string(kLoopbackBytes) + " bytes out on EP2 came back on EP6 unchanged");
    }

    void PortA() {
        constexpr std::string_view kName = "port A";
        if (!Needs(open_, 4, kName, closedBy_.empty() ? "needs the board" : closedBy_)) {
            return;
        }
        try {
            std::int32_t lastResult = 0;
            ConfigureBoard(*commands_, waveform_, lastResult);
            for (const std::int32_t level : {AVERLIN_PORT0_POWER_OFF, AVERLIN_PORT0_RESET}) {
                commands_->WritePioPort(AVERLIN_PORT_TARGET, level);
                const std::int32_t read = commands_->ReadPioPort(AVERLIN_PORT_TARGET) & 0xFF;
                if (read != level) {
                    Report(4, kName, Result::kFail,
                           "port A written " + Hex2Text(static_cast<std::uint32_t>(level)) +
                               ", read back " + Hex2Text(static_cast<std::uint32_t>(read)),
                           "the firmware: averlin-cli firmware eeprom-write, then plug the board "
                           "in again");
                    return;
                }
            }
        } catch (const FatalPathEnded&) {
            Report(4, kName, Result::kFail, Refused(),
                   "the board still answers: unplug it and plug it in again; the cable");
            return;
        }
        Report(4, kName, Result::kOk,
               "the start-up requests taken; supply off (08) and on with XRES asserted (04) "
               "read back as written");
        portReady_ = true;
    }

    // The data line's level over 12 GPIF reads: the count of words that read it high.
    std::size_t HighWords() {
        std::array<std::uint8_t, 2 * kLevelWords> words{};
        commands_->TriggerGpif(AVERLIN_GPIF_KIND_READ, kLevelWords);
        std::uint32_t got = 0;
        Channel().BulkRead(commands_->BoardHandle(), kBulkInPipe, words.data(), words.size(), got);
        std::size_t high = 0;
        for (std::size_t k = 0; 2 * k < got; ++k) {
            if ((words[2 * k] & 1) != 0) {
                ++high;
            }
        }
        return high;
    }

    void Target() {
        constexpr std::string_view kName = "target";
        if (!Needs(portReady_, 5, kName, "needs port A (step 4)")) {
            return;
        }
        try {
            host_.Pause(kAccessPauseMs);  // the supply on, XRES asserted since step 4
            const std::size_t highInReset = HighWords();
            if (highInReset != 0) {
                Report(5, kName, Result::kFail,
                       "the data line reads high with the chip held in reset (" +
                           std::to_string(highInReset) + " of " + std::to_string(kLevelWords) +
                           " reads)",
                       "nothing but the chip may drive SDATA: a short to the supply, another "
                       "device on the line (docs/fx2-wiring.svg)",
                       ExitStatus::kTargetTimeout);
                return;
            }
            std::int32_t abortCode = kAbortNone;
            std::int32_t lastResult = 0;
            ReadWords readWords{};
            auto tables = std::make_unique<VectorTables>();
            BlockBuffer blockBuffer{};
            BuildVectorTables(*tables, blockBuffer);
            const TransmitterState state{abortCode, lastResult, readWords, tables->VecZeros};
            VectorTransmitter transmitter(*commands_, host_, state);
            KeptPanel panel;
            TargetOperations operations(transmitter, *tables, state, panel);
            transmitter.BeginTargetAccess();
            const std::size_t highReleased = HighWords();
            transmitter.ClockZeros();
            operations.InitializeTarget();
            transmitter.EndTargetAccess();
            const std::string levels = "the data line low with the chip held in reset, " +
                                       std::string(highReleased == 0 ? "low" : "high") +
                                       " once released";
            if (abortCode != kAbortNone) {
                Report(5, kName, Result::kFail,
                       levels + "; no answer to the first handshake: absent",
                       "a PSoC1 in the socket the right way round; its supply through the "
                       "switch; XRES, SCLK and SDATA wired as docs/fx2-wiring.svg draws them",
                       ExitStatus::kTargetTimeout);
                return;
            }
            Report(5, kName, Result::kOk,
                   levels + "; the chip answered the first handshake: present");
            chipPresent_ = true;
        } catch (const FatalPathEnded&) {
            Report(5, kName, Result::kFail, Refused(), "the board and its cable");
        }
    }

    void GetId() {
        constexpr std::string_view kName = "GET ID";
        if (!Needs(chipPresent_, 6, kName, "needs the chip (step 5)")) {
            return;
        }
        Close();
        // The window's own GET ID, opened and configured as the window does, traced.
        CliView view;
        KeptPanel panel;
        const std::size_t traceStart = trace_.str().size();
        MainWindow window(Channel(), host_, view, panel);
        try {
            window.Load();
            window.Command_GetID_Click();
            window.Unload();
        } catch (const FatalPathEnded&) {
            findings_.getIdTrace = trace_.str().substr(traceStart);
            Report(6, kName, Result::kFail, Refused(), "the board and its cable");
            return;
        }
        findings_.getIdTrace = trace_.str().substr(traceStart);
        const std::string_view idPrefix = "ID:";
        if (window.LastOutcome() != CommandOutcome::Done || !panel.stat.starts_with(idPrefix)) {
            Report(6, kName, Result::kFail, "GET ID timed out (its message is above)",
                   "the chip's supply and the wiring; a chip that answers its first handshake "
                   "but not the ID read is worth a bug report (--report)",
                   ExitStatus::kTargetTimeout);
            return;
        }
        const std::string id = panel.stat.substr(idPrefix.size(), 2);
        const std::optional<std::uint32_t> value = ParseHexDigits(id, 2);
        if (options_.expectId && value != *options_.expectId) {
            Report(6, kName, Result::kFail,
                   "silicon ID " + id + ", expected " + Hex2Text(*options_.expectId),
                   "the chip in the socket is the part the image is for (--expect-id)",
                   ExitStatus::kWrongChip);
            return;
        }
        Report(6, kName, Result::kOk,
               "silicon ID " + id + (options_.expectId ? " as expected" : ""));
    }

    void Timing() {
        constexpr std::string_view kName = "timing";
        if (!Needs(portReady_ && closedBy_.empty(), 7, kName,
                   closedBy_.empty() ? "needs port A (step 4)" : closedBy_)) {
            return;
        }
        if (!Open()) {
            Report(7, kName, Result::kFail, "the board could not be opened again",
                   board_.OpenFailureReport());
            return;
        }
        std::int32_t abortCode = kAbortNone;
        std::int32_t lastResult = 0;
        ReadWords readWords{};
        const auto tables = std::make_unique<VectorTables>();
        BlockBuffer blockBuffer{};
        BuildVectorTables(*tables, blockBuffer);
        const TransmitterState state{abortCode, lastResult, readWords, tables->VecZeros};
        const std::uint32_t sendsBefore = watch_.sends;
        const std::uint32_t hitsBefore = watch_.hits;
        const std::size_t bytes = tables->VecZeros.size();
        std::uint32_t computedUs = 0;
        std::uint32_t learnedUs = 0;
        try {
            ConfigureBoard(*commands_, waveform_, lastResult);
            VectorTransmitter transmitter(*commands_, host_, state);
            transmitter.BeginTargetAccess();
            for (int n = 0; n < kTimingSends && abortCode == kAbortNone; ++n) {
                transmitter.ClockZeros();
            }
            transmitter.EndTargetAccess();
            computedUs = transmitter.ComputedSendWaitUs(bytes);
            learnedUs = transmitter.Waits().WaitUs(WaitKind::kSend, computedUs);
        } catch (const FatalPathEnded&) {
            Report(7, kName, Result::kFail, Refused(), "the board and its cable");
            return;
        }
        Close();
        const std::uint32_t sends = watch_.sends - sendsBefore;
        const std::uint32_t hits = watch_.hits - hitsBefore;
        std::string saw = std::to_string(sends) + " sends of " + std::to_string(bytes / 2) +
                          " bits, " + std::to_string(hits) + " done at the first poll (" +
                          std::to_string(sends == 0 ? 0 : 100 * hits / sends) +
                          " %); wait before the first poll learned " + std::to_string(learnedUs) +
                          " us, computed " + std::to_string(computedUs) + " us for a " +
                          std::to_string(kFastestIfclkHz / 1'000'000) + " MHz GPIF clock";
        if (abortCode != kAbortNone) {
            Report(7, kName, Result::kFail, saw + "; a send timed out (its message is above)",
                   "the board's GPIF clock and the cable", ExitStatus::kTargetTimeout);
            return;
        }
        // The waits learn a slower clock, so the hits come back; the learned wait still shows it.
        if (hits < kTimingLeastHits || std::uint64_t{learnedUs} * kSlowestNormalWait.den >
                                           std::uint64_t{computedUs} * kSlowestNormalWait.num) {
            Report(7, kName, Result::kFail, std::move(saw),
                   "the board's GPIF clock (IFCLK): the sends take longer than at the " +
                       std::to_string(kFastestIfclkHz / 1'000'000) +
                       " MHz the firmware asks for, and every first poll that misses costs a "
                       "20 ms pause",
                   ExitStatus::kTargetTimeout);
            return;
        }
        Report(7, kName, Result::kOk, std::move(saw));
    }

    const DoctorOptions& options_;
    DoctorBoard& board_;
    std::FILE* out_;
    DoctorFindings& findings_;
    CliOutput output_;
    CliHost host_;
    std::ostringstream trace_;
    TracingChannel tracing_;
    FirstPollWatch watch_;
    const std::atomic<int>* stop_;
    std::unique_ptr<StoppingChannel> stopping_;
    std::unique_ptr<BoardCommands> commands_;
    WaveformDescriptor waveform_{};
    bool open_ = false;
    std::string closedBy_;
    std::optional<DoctorFirmware> firmware_;
    bool portReady_ = false;
    bool chipPresent_ = false;
};

std::string_view ResultWord(Result result) {
    switch (result) {
        case Result::kOk:
            return "ok";
        case Result::kFail:
            return "FAIL";
        case Result::kSkip:
            break;
    }
    return "skip";
}

}  // namespace

std::string DoctorLine(const DoctorStep& step) {
    constexpr std::size_t kNameWidth = 10;
    constexpr std::size_t kResultWidth = 5;
    std::string line = std::to_string(step.number) + " " + std::string(step.name);
    line.append(kNameWidth - std::min(kNameWidth, step.name.size()), ' ');
    const std::string_view word = ResultWord(step.result);
    line += " ";
    line += word;
    line.append(kResultWidth - std::min(kResultWidth, word.size()), ' ');
    line += step.saw + "\n";
    if (step.result == Result::kFail && !step.check.empty()) {
        line += "  check: " + step.check + "\n";
    }
    return line;
}

ExitStatus RunDoctor(const DoctorOptions& options, DoctorBoard& board, std::FILE* out,
                     std::FILE* err, DoctorFindings& findings, const std::atomic<int>* stop,
                     BoardClock* clock) {
    Doctor doctor(options, board, out, err, findings, stop, clock);
    return doctor.Run();
}

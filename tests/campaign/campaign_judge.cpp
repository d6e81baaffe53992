#include "campaign/campaign_judge.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <sstream>
#include <string_view>

#include "cli/session/cli_session.h"
#include "firmware/protocol.h"
#include "image/hex_dump.h"
#include "image/target_image.h"
#include "platform/messages.h"

namespace campaign {
namespace {

struct BoardMessage {
    std::uint32_t request;
    std::optional<std::uint32_t> index;  // set where the request alone does not tell the command
    std::string_view caption;
    std::string_view text;
};

// The message of each board command, by the request it sends: 0x10 + kind for TriggerGpif, and
// request 02 is WritePioPort on port 0 and SetGpifAdrCtl with index 5 (16 x selector 0 + 5).
std::optional<std::string> BoardMessageOf(std::uint32_t request, std::uint32_t index) {
    static constexpr std::array<BoardMessage, 14> kMessages{{
        {0x00, {}, messages::kBoardCaption, messages::kSetOperatingModeFailed},
        {0x02, 0x0000, messages::kBoardCaption, messages::kWritePioPortFailed},
        {0x02, 0x0005, messages::kBoardCaption, messages::kSetGpifAdrCtlFailed},
        {0x03, {}, messages::kBoardCaption, messages::kReadPioPortFailed},
        {0x05, {}, messages::kBoardCaption, messages::kLoadWaveformFailed},
        {0x07, {}, messages::kBoardCaption, messages::kStopGpifFailed},
        {0x08, {}, messages::kSingleWriteCaption, messages::kSingleWriteFailed},
        {0x10, {}, messages::kBoardCaption, messages::kTriggerGpifFailed},
        {0x11, {}, messages::kBoardCaption, messages::kTriggerGpifFailed},
        {0x12, {}, messages::kBoardCaption, messages::kTriggerGpifFailed},
        {0x13, {}, messages::kBoardCaption, messages::kTriggerGpifFailed},
        {AVERLIN_REQUEST_FAST_TABLES, {}, messages::kBoardCaption, messages::kFastRequestFailed},
        {AVERLIN_REQUEST_FAST_PROGRAM_BLOCK,
         {},
         messages::kBoardCaption,
         messages::kFastRequestFailed},
        {AVERLIN_REQUEST_FAST_READ_BLOCK,
         {},
         messages::kBoardCaption,
         messages::kFastRequestFailed},
    }};
    for (const BoardMessage& m : kMessages) {
        if (m.request == request && (!m.index || *m.index == index)) {
            return std::string(m.caption) + ": " + std::string(m.text);
        }
    }
    return std::nullopt;
}

bool IsTimeOutMessage(const std::string& line) {
    const std::string prefix = std::string(messages::kAppCaption) + ": ";
    return line == prefix + std::string(messages::kTransmitTimeout) ||
           line == prefix + std::string(messages::kWaitAndPollTimeout);
}

// The line that says the commands run without the fast mode, as the session prints it.
std::string NoFastModeNote() {
    return "averlin-cli: " + NoFastModeLine(0);
}

// Whether `read` is `chip` up to some point and 0x00 from there on: what a chip that fell
// silent while it was read gives (its line reads low).
bool SilencedCopy(std::span<const std::uint8_t> read, std::span<const std::uint8_t> chip) {
    const auto differs = std::mismatch(read.begin(), read.end(), chip.begin()).first;
    return std::all_of(differs, read.end(), [](std::uint8_t b) { return b == 0; });
}

std::string Printed(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

}  // namespace

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Whether the fault of the plan struck in this run, as the board counted.
bool Struck(const Plan& plan, const Result& r) {
    const VirtualBoardCounts& c = r.counts;
    switch (plan.fault) {
        case Fault::kNone:
            return false;
        case Fault::kRefuseRequest:
            return c.vendorRequests >= plan.n;
        case Fault::kUnplug:
            return c.vendorRequests + c.bulkWrites + c.bulkReads >= plan.n;
        case Fault::kRefuseBulkWrite:
        case Fault::kShortBulkWrite:
            return c.bulkWrites >= plan.n;
        case Fault::kRefuseBulkRead:
        case Fault::kShortBulkRead:
            return c.bulkReads >= plan.n;
        case Fault::kSilentCall:
        case Fault::kEndlessCall:
            return c.supervisoryCalls >= plan.n;
        case Fault::kSilentChip:
            return c.silencedExchanges > 0;
    }
    return false;
}

// Every way the run went wrong; empty when it went right.
std::vector<std::string> Judge(const Plan& plan, const Setup& setup, const Result& r) {
    std::vector<std::string> wrong;
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok) {
            wrong.push_back(what);
        }
    };
    expect(r.opens == 1, "opened " + std::to_string(r.opens) + " times");
    expect(r.closes == 1, "closed " + std::to_string(r.closes) + " times");
    expect(r.afterRefusal == 0,
           std::to_string(r.afterRefusal) + " transfers after a refused vendor request");
    expect(!r.pastBound, "more transfers than a faultless run's, with margin: " +
                             std::to_string(r.transfers) + " (the board was unplugged)");
    expect(r.complaints == 0,
           std::to_string(r.complaints) + " accesses the FX2 would not have taken");

    // The messages, without the English line the program may print under each; a refused
    // FAST_INFO's note apart, which must then be there, once.
    std::vector<std::string> messages = Lines(r.err);
    std::erase_if(messages, [](const std::string& line) { return line.starts_with(" "); });
    const auto notes = std::erase(messages, NoFastModeNote());
    expect(notes == (r.fastInfoRefused ? 1u : 0u),
           std::to_string(notes) + " notes of no fast mode after FAST_INFO " +
               (r.fastInfoRefused ? "was refused" : "was answered"));
    expect(!r.fastInfoRefused || plan.fast, "FAST_INFO sent without --fast");
    // A refused FAST_INFO is no failure: the commands run without the fast mode.
    const bool struck = Struck(plan, r) && !(plan.fault == Fault::kRefuseRequest &&
                                             r.fastInfoRefused && !r.refusedRequest);
    // A chip that fell silent reads 0x00 from then on: a read may end well with them (the host
    // cannot tell them from the chip's), VERIFY finds them a difference.
    const bool silenced = plan.fault == Fault::kSilentChip && struck;
    if (r.refusedRequest) {
        expect(r.status == 2, "exit " + std::to_string(r.status) + " after a refused request");
        const std::optional<std::string> message =
            BoardMessageOf(*r.refusedRequest, r.refusedIndex);
        expect(message && !messages.empty() && messages.back() == *message,
               "the message of request " + Hex(*r.refusedRequest, 2) + " is not the last line");
        for (std::size_t i = 0; i + 1 < messages.size(); ++i) {
            expect(IsTimeOutMessage(messages[i]), "message before the fatal one: " + messages[i]);
        }
        expect(plan.fault == Fault::kRefuseRequest || plan.fault == Fault::kUnplug,
               "a request refused without a fault of requests");
    } else if (r.status == 3) {
        expect(messages.size() == 1 && IsTimeOutMessage(messages[0]),
               "exit 3 without exactly one time-out message");
        expect(struck && plan.fault != Fault::kRefuseRequest && plan.fault != Fault::kUnplug,
               "a time-out that no fault explains");
    } else {
        expect(messages.empty(), "messages without a failure: " + r.err);
    }
    // A fault that struck ends the run the one way that fits it: a refused request (or the board
    // gone) on the fatal path, a transfer cut short or a chip that does not answer in a time-out.
    if (struck && !(silenced && r.status != 3)) {
        const bool fatal = plan.fault == Fault::kRefuseRequest || plan.fault == Fault::kUnplug;
        expect(r.status == (fatal ? 2 : 3),
               "exit " + std::to_string(r.status) + " after a " +
                   std::string(kFaultNames[static_cast<std::size_t>(plan.fault)]));
    }

    // Never success when the chip differs from the file, or the output from the chip.
    switch (plan.mix) {
        case Mix::kProgVerify:
            expect(r.status != 0 || r.chip == setup.program.image,
                   "PROG.+VERIFY succeeded on a chip that differs from the file");
            expect(r.status != 4 || r.chip != setup.program.image || silenced,
                   "VERIFY found a difference that is not there");
            if (!struck) {
                expect(r.status == 0, "exit " + std::to_string(r.status) + " without a fault");
            }
            break;
        case Mix::kVerifyChanged: {
            expect(r.status != 0, "VERIFY succeeded on a chip that differs in one byte");
            const std::uint32_t a = plan.changed;
            const std::string line = "ERR Adrs=" + Hex(a % 64, 2) + ": " +
                                     Hex(setup.program.image[a], 2) + "(MEM) / " +
                                     Hex(setup.chip[a], 2) + "(PSoC)";
            expect(r.status != 4 || r.out.find(line) != std::string::npos || silenced,
                   "exit 4 without the error line " + line);
            if (!struck) {
                expect(r.status == 4, "exit " + std::to_string(r.status) + " without a fault");
            }
            break;
        }
        case Mix::kRead: {
            const auto block =
                std::span<const std::uint8_t>(r.chip).subspan(plan.block * kBlockSize, kBlockSize);
            // The block as the chip holds it, or (silent) with its last `zeros` bytes read as 0.
            bool shown = false;
            for (std::size_t zeros = 0; zeros <= (silenced ? kBlockSize : 0) && !shown; ++zeros) {
                std::array<std::uint8_t, kBlockSize> read{};
                std::copy(block.begin(), block.end() - static_cast<std::ptrdiff_t>(zeros),
                          read.begin());
                shown =
                    r.out.find(Printed(FormatHexDump(read, 0, kBlockSize))) != std::string::npos;
            }
            expect(r.status != 0 || shown, "READ succeeded without the chip's block");
            if (!struck) {
                expect(r.status == 0, "exit " + std::to_string(r.status) + " without a fault");
            }
            break;
        }
        case Mix::kDump:
            expect(r.status != 0 ||
                       (r.dumpExists &&
                        (r.dumped == r.chip || (silenced && SilencedCopy(r.dumped, r.chip)))),
                   "dump succeeded without a file that holds the chip");
            expect(r.status == 0 || !r.dumpExists, "a failed dump left a file");
            if (!struck) {
                expect(r.status == 0, "exit " + std::to_string(r.status) + " without a fault");
            }
            break;
    }
    expect(r.chip == setup.chip || plan.mix == Mix::kProgVerify,
           "a command that only reads changed the chip");
    return wrong;
}

}  // namespace campaign

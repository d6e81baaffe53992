#include "campaign/campaign_run.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string_view>

#include "cli/options/cli_options.h"
#include "cli/session/cli_session.h"
#include "firmware/protocol.h"
#include "image/hex_loader.h"
#include "sim/fx2/fx2_board.h"
#include "sim/instant/sim_channel.h"
#include "support/recording_channel.h"
#include "support/recording_host.h"
#include "ui/command_table.h"

namespace fs = std::filesystem;

namespace campaign {
namespace {

constexpr std::uint8_t kUnset = 0x30;  // what the loader puts where a file has no data

// A data record, written here independently of the program's own writer.
std::string Record(std::uint32_t address, const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t sum = count + (address >> 8) + (address & 0xFF);
    std::string line = ":" + Hex(count, 2) + Hex(address, 4) + "00";
    for (std::uint32_t i = 0; i < count; ++i) {
        line += Hex(bytes[i], 2);
        sum += bytes[i];
    }
    return line + Hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}

Program RandomProgram(std::mt19937_64& random) {
    Program p;
    p.image.fill(kUnset);
    std::uint32_t address = static_cast<std::uint32_t>(random() % 64);
    while (address < kSimFlashBytes) {
        const auto count =
            std::min<std::uint32_t>(1 + static_cast<std::uint32_t>(random() % 64),
                                    static_cast<std::uint32_t>(kSimFlashBytes) - address);
        for (std::uint32_t i = 0; i < count; ++i) {
            p.image[address + i] = static_cast<std::uint8_t>(random());
        }
        p.text += Record(address, &p.image[address], count);
        address += count + static_cast<std::uint32_t>(random() % 2 == 0 ? 0 : random() % 900);
    }
    p.text += ":00000001FF\r\n";
    return p;
}

Image RandomChip(std::mt19937_64& random) {
    Image chip;
    for (std::uint8_t& b : chip) {
        b = static_cast<std::uint8_t>(random());
    }
    return chip;
}

// What the traffic shows: the first vendor request the board refused (by request number and
// index), and how many transfers the session sent after it; a refused FAST_INFO apart, after
// which the commands run without the fast mode. Where the first fast block begins. A run past
// its bound is ended by unplugging the board.
void WatchTraffic(const RecordedCall& call, VirtualBoard& board, std::uint32_t bound, Result& r) {
    r.transfers += call.IsTransfer() ? 1u : 0u;
    if (bound != 0 && r.transfers > bound && !r.pastBound) {
        r.pastBound = true;
        VirtualBoardFaults gone;
        gone.unplugAtTransfer = 1;
        board.SetFaults(gone);
    }
    const bool request = call.kind == RecordedCall::Kind::kVendorRequest;
    const auto number = static_cast<std::uint32_t>(call.request) & 0xFFu;
    if (request && number == AVERLIN_REQUEST_FAST_TABLES && !r.fastStart) {
        Extent at = ExtentOf(board.Counts());
        --at.requests;  // before this one
        --at.transfers;
        r.fastStart = at;
    }
    if (r.refusedRequest) {
        r.afterRefusal += call.IsTransfer() ? 1 : 0;
    } else if (request && call.result == 0) {
        if (number == AVERLIN_REQUEST_FAST_INFO) {
            r.fastInfoRefused = true;
            return;
        }
        r.refusedRequest = number;
        r.refusedIndex = static_cast<std::uint32_t>(call.index) & 0xFFFFu;
    }
}

// Standard output and error of a session, kept in memory.
class MemoryStream {
public:
    MemoryStream() : file_(open_memstream(&data_, &size_)) {}
    ~MemoryStream() {
        Close();
        std::free(data_);
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    std::FILE* File() { return file_; }
    std::string Text() {
        Close();
        return {data_, size_};
    }

private:
    void Close() {
        if (file_ != nullptr) {
            std::fclose(file_);
            file_ = nullptr;
        }
    }
    std::FILE* file_;
    char* data_ = nullptr;
    std::size_t size_ = 0;
};

CliCommand Word(std::string_view name, std::string argument) {
    return {CommandOfCliName(name), std::move(argument)};
}

}  // namespace

Setup MakeSetup(const Plan& plan) {
    std::mt19937_64 random(plan.contentSeed);
    Setup s{RandomProgram(random), RandomChip(random)};
    if (plan.mix == Mix::kVerifyChanged) {
        s.chip = s.program.image;
        s.chip[plan.changed] =
            static_cast<std::uint8_t>(s.chip[plan.changed] ^ (1 + random() % 255));
    }
    return s;
}

Extent ExtentOf(const VirtualBoardCounts& c) {
    return {c.vendorRequests,   c.vendorRequests + c.bulkWrites + c.bulkReads,
            c.bulkWrites,       c.bulkReads,
            c.supervisoryCalls, c.vectors + c.readHeaders + c.silencedExchanges};
}

Result Execute(const Plan& plan, const Setup& setup, const RunFiles& files,
               const RunSettings& settings) {
    { std::ofstream(files.program, std::ios::binary | std::ios::trunc) << setup.program.text; }
    std::error_code ignored;
    fs::remove(files.dump, ignored);

    CliOptions options;
    options.sim = true;
    options.quiet = true;
    options.simFirmware = settings.firmwareInTheLoop;
    options.fast = plan.fast;
    options.simSettings.flash.assign(setup.chip.begin(), setup.chip.end());
    if (settings.withFaults) {
        options.simSettings.faults = FaultsOf(plan);
    }
    const std::string program = files.program.string();
    switch (plan.mix) {
        case Mix::kProgVerify:
            options.commands = {Word("prog", program)};
            if (!settings.progAlone) {
                options.commands.push_back(Word("verify", program));
            }
            break;
        case Mix::kVerifyChanged:
            options.commands = {Word("verify", program)};
            break;
        case Mix::kRead:
            options.commands = {Word("read", Hex(plan.block, 2))};
            break;
        case Mix::kDump:
            options.commands = {Word("dump", files.dump.string())};
            break;
    }

    const std::unique_ptr<VirtualBoard> made =
        MakeVirtualBoard(options.simFirmware, options.simSettings);
    VirtualBoard& board = *made;
    SimChannel sim(board);
    Result r;
    RecordingChannel watch(
        sim,
        [&r, &board, &settings](const RecordedCall& call) {
            WatchTraffic(call, board, settings.transferBound, r);
        },
        RecordingChannel::Keeping::kCountsOnly);
    MemoryStream out;
    MemoryStream err;
    SessionStreams streams;
    streams.out = out.File();
    streams.err = err.File();
    r.status = static_cast<int>(RunSession(options, watch, streams));
    r.out = out.Text();
    r.err = err.Text();
    std::copy(board.Flash().begin(), board.Flash().end(), r.chip.begin());
    r.counts = board.Counts();
    if (const auto* fx2 = dynamic_cast<const Fx2Board*>(&board)) {
        r.complaints = fx2->Complaints();
    }
    r.opens = static_cast<int>(watch.Count(RecordedCall::Kind::kOpen));
    r.closes = static_cast<int>(watch.Count(RecordedCall::Kind::kClose));
    r.dumpExists = fs::exists(files.dump);
    if (r.dumpExists) {
        bool ended = false;
        std::int32_t last = 0;
        HexRecordState records;
        RecordingHost host;
        if (LoadHexFile("dump", files.dump, {r.dumped, ended, last, records}, host) != 0) {
            r.dumped.fill(0);
            r.dumpExists = false;
        }
    }
    return r;
}

}  // namespace campaign

// Every command end to end on the virtual board, read off the wire send by send: each bit stream
// clocked into the chip, each wait-and-poll, each read of 12 words and each level of PIO port 0,
// in order. The virtual chip programs and reads its flash just as well when a run of zero bits
// is missing or added, the flash timing is not sent again before a block, or the bytes of a block
// go out in another order; the wire shows each of these. The expected streams are put together
// here from the literal rows of sim/wire_rows.h, not from the product's tables.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "support/recording_channel.h"
#include "support/wire_rows.h"
#include "ui/command_table.h"
#include "ui/window_rig.h"

namespace {

using Steps = std::vector<std::string>;

// ---- the steps as this test writes them ------------------------------------------------------

std::string Port0(std::uint32_t value) {
    char text[32];
    std::snprintf(text, sizeof text, "port 0 = %02X", static_cast<unsigned>(value));
    return text;
}
const std::string kWait = "wait-and-poll";
const std::string kRead = "read 12 words";
const std::string kZeros = "send 440 zero bits";

std::string WithoutBlanks(std::string_view row) {
    std::string bits;
    std::ranges::copy_if(row, std::back_inserter(bits), [](char c) { return c != ' '; });
    return bits;
}

std::string Bits8(std::uint32_t v) {
    std::string bits;
    for (int j = 7; j >= 0; --j) {
        bits += ((v >> j) & 1u) != 0 ? '1' : '0';
    }
    return bits;
}

// A send of the given vectors or read header, one group of bits per row.
std::string Send(std::span<const std::string_view> rows) {
    std::string text = "send";
    for (std::string_view row : rows) {
        text += ' ' + WithoutBlanks(row);
    }
    return text;
}
std::string Send(std::string_view row) {
    return Send(std::span<const std::string_view>(&row, 1));
}

// The three templates as they go out once filled.
std::string WriteByte(std::uint32_t address, std::uint32_t data) {
    return "send 100" + Bits8(address) + Bits8(data) + "000";
}
std::string SetBlock(std::uint32_t block) {
    return "send 10011111010" + Bits8(block) + "000";
}
std::string ReadByte(std::uint32_t address) {
    return "send 101" + Bits8(address);
}

void Append(Steps& steps, std::initializer_list<std::string> more) {
    steps.insert(steps.end(), more.begin(), more.end());
}

void Initialize(Steps& s) {
    // The launch levels frame the first vector of the first table.
    Append(s, {Port0(0x04), Port0(0x06), Send(kInit1Rows), Port0(0x00), kWait, kZeros,
               Send(kInit2Rows), kWait, kZeros, Send(kInit3Rows)});
}

void ReadId(Steps& s) {
    Append(s,
           {Send(kIdSetupRows), kWait, kZeros, Send(kReadF8Row), kRead, Send(kReadF9Row), kRead});
}

void Erase(Steps& s) {
    Append(s, {Send(kFlashPrepRow), Send(kEraseRows), kWait, kZeros});
}

void ProgramBlock(Steps& s, std::uint32_t block, const std::vector<std::uint8_t>& image) {
    for (std::uint32_t i = 0; i < 64; ++i) {
        s.push_back(WriteByte(0x20 + i, image[64 * block + i]));
    }
    Append(s, {Send(kFlashPrepRow), kZeros, SetBlock(block), kZeros, Send(kProgramBlockRows), kWait,
               kZeros});
}

void ReadBlock(Steps& s, std::uint32_t block) {
    Append(s, {SetBlock(block), kZeros, Send(kReadBlockRows), kWait, kZeros});
    for (std::uint32_t i = 0; i < 64; ++i) {
        Append(s, {ReadByte(0x20 + i), kRead});
    }
}

// ---- the steps as the board receives them ----------------------------------------------------

// The steps in the calls that reached the board: a send begins with its GPIF trigger and collects
// the bulk writes after it; PIO port 0 writes, single writes and GPIF reads are steps of their
// own. Polls of the completion flag and the GPIF setting before each send are left out (the
// transmitter's own tests pin those down). A send shows its bits in groups of 22 (a vector; a
// read header is one group of 11), a run of 440 zeros by name, and a trigger count that differs
// from the bits sent.
Steps StepsOf(const std::vector<RecordedCall>& calls) {
    struct Raw {
        std::string what;
        std::uint32_t count;  // the GPIF trigger's word count, for a send
        std::string bits;
    };
    std::vector<Raw> raw;
    std::size_t open = SIZE_MAX;
    for (const RecordedCall& call : calls) {
        if (call.kind == RecordedCall::Kind::kBulkWrite) {
            if (open < raw.size()) {
                const std::vector<std::uint8_t>& b = call.sent;
                for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
                    const bool wellFormed = b[i + 1] == 0 && b[i] <= 1;
                    raw[open].bits += wellFormed ? static_cast<char>('0' + b[i]) : '?';
                }
            } else {
                raw.push_back({"bulk write without a trigger", 0, ""});
            }
            continue;
        }
        if (call.kind != RecordedCall::Kind::kVendorRequest) {
            continue;
        }
        const SetupPacket setup = call.Setup();
        switch (setup.bRequest) {
            case 0x02:
                if (setup.wIndex == 0) {
                    raw.push_back({Port0(setup.wValue), 0, ""});
                }
                break;
            case 0x08:
                raw.push_back({kWait, 0, ""});
                break;
            case 0x10:
                raw.push_back({"send", setup.wValue, ""});
                open = raw.size() - 1;
                break;
            case 0x12:
                raw.push_back({kRead, 0, ""});
                break;
            default:
                break;
        }
    }

    Steps steps;
    for (const Raw& r : raw) {
        if (r.what != "send") {
            steps.push_back(r.what);
            continue;
        }
        std::string text;
        if (r.bits == std::string(440, '0')) {
            text = kZeros;
        } else {
            text = "send";
            for (std::size_t at = 0; at < r.bits.size(); at += 22) {
                text += ' ' + r.bits.substr(at, 22);
            }
        }
        if (r.count != r.bits.size()) {
            text += " (trigger count " + std::to_string(r.count) + ")";
        }
        steps.push_back(text);
    }
    return steps;
}

// Equal step lists, or where they first part, with the steps just before.
testing::AssertionResult SameSteps(const Steps& actual, const Steps& expected) {
    const auto [a, e] = std::ranges::mismatch(actual, expected);
    if (a == actual.end() && e == expected.end()) {
        return testing::AssertionSuccess();
    }
    const auto at = static_cast<std::size_t>(a - actual.begin());
    auto failure = testing::AssertionFailure();
    failure << actual.size() << " steps, " << expected.size() << " expected; first difference at "
            << at << "\n";
    for (std::size_t i = at >= 3 ? at - 3 : 0; i < at; ++i) {
        failure << "  both:     " << actual[i] << "\n";
    }
    failure << "  actual:   " << (a == actual.end() ? "(end)" : *a) << "\n";
    failure << "  expected: " << (e == expected.end() ? "(end)" : *e);
    return failure;
}

// ---- the commands ----------------------------------------------------------------------------

// The file's image: block 0 and part of block 0x42 with bytes that differ from each other, the
// last 16 bytes of block 0xFF, and the loader's fill byte 0x30 everywhere else.
std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image(0x4000, 0x30);
    for (std::uint32_t a = 0; a < 64; ++a) {
        image[a] = static_cast<std::uint8_t>(a * 5 + 3);
    }
    for (std::uint32_t a = 0x1090; a < 0x10A4; ++a) {
        image[a] = static_cast<std::uint8_t>(a ^ 0xA5);
    }
    for (std::uint32_t a = 0x3FF0; a < 0x4000; ++a) {
        image[a] = static_cast<std::uint8_t>(0xFF - (a & 0xF));
    }
    return image;
}

std::vector<std::string> ImageRecords() {
    const std::vector<std::uint8_t> image = Image();
    const auto bytes = [&](std::uint16_t from, std::uint16_t to) {
        return std::vector<std::uint8_t>(image.begin() + from, image.begin() + to);
    };
    return {HexRecord(0x0000, bytes(0x0000, 0x0020)), HexRecord(0x0020, bytes(0x0020, 0x0040)),
            HexRecord(0x1090, bytes(0x1090, 0x10A4)), HexRecord(0x3FF0, bytes(0x3FF0, 0x4000))};
}

Steps GetIdSteps() {
    Steps s = {Port0(0x00), kZeros};
    Initialize(s);
    ReadId(s);
    s.push_back(Port0(0x08));
    return s;
}

Steps EraseSteps() {
    Steps s = {Port0(0x00)};
    Initialize(s);
    Erase(s);
    s.push_back(Port0(0x08));
    return s;
}

Steps ProgramSteps() {
    const std::vector<std::uint8_t> image = Image();
    Steps s = {Port0(0x00)};
    Initialize(s);
    ReadId(s);
    Erase(s);
    for (std::uint32_t block = 0; block < 256; ++block) {
        ProgramBlock(s, block, image);
    }
    s.push_back(Port0(0x08));
    return s;
}

Steps ReadSteps() {
    Steps s = {Port0(0x00)};
    Initialize(s);
    ReadBlock(s, 0x1A);
    s.push_back(Port0(0x08));
    return s;
}

Steps VerifySteps() {
    Steps s = {Port0(0x00)};
    Initialize(s);
    for (std::uint32_t block = 0; block < 256; ++block) {
        ReadBlock(s, block);
    }
    s.push_back(Port0(0x08));
    return s;
}

struct CommandCase {
    const char* name;
    CommandId command;
    Steps (*expected)();
    const char* status;  // what Text_Stat shows after a clean run
};

const CommandCase kCommands[] = {
    {"GetId", CommandId::GetId, GetIdSteps, "ID:0A"},
    {"Erase", CommandId::Erase, EraseSteps, "ERS-OK"},
    {"Program", CommandId::Program, ProgramSteps, "DONE"},
    {"Read", CommandId::Read, ReadSteps, "READ:1A"},
    {"Verify", CommandId::Verify, VerifySteps, "V-OK"},
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.name;
}

class CommandWireTest : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandWireTest, SendsEachStreamWaitAndReadInOrder) {
    const CommandCase& c = GetParam();
    VirtualBoardSettings settings;
    settings.flash = Image();  // so that VERIFY finds the file's image on the chip
    const auto board = MakeBoardUnderTest(settings);
    SimChannel sim(*board);
    RecordingChannel channel(sim);
    EventLog unused;
    LoggingHost host(unused);
    FakeView view;
    FakePanel panel(unused);
    MainWindow window(channel, host, view, panel);
    window.Load();
    const auto dir = FreshDirectory("wire");
    WriteHexFile(dir / "image.hex", ImageRecords());
    const std::u8string dirText = dir.u8string();
    view.listPath.assign(dirText.begin(), dirText.end());
    view.selectedName = "image.hex";
    window.File1_Click();
    view.blockText = "1A";
    channel.Clear();

    (window.*Command(c.command).handler)();

    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(panel.status, c.status);
    EXPECT_EQ(window.LastOutcome(), CommandOutcome::Done);
    EXPECT_TRUE(SameSteps(StepsOf(channel.Calls()), c.expected()));
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandWireTest, testing::ValuesIn(kCommands),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace

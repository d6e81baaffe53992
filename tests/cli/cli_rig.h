#pragma once

// What the tests of averlin-cli as a program share: a small HEX program written here apart from the
// program's own writer, the texts the program prints of an image, and the fixture that runs the
// binary on the board the test binary runs on (support/board_under_test.h).

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/hex_dump.h"
#include "image/hex_loader.h"
#include "image/target_image.h"
#include "platform/messages.h"
#include "support/board_under_test.h"
#include "support/recording_host.h"
#include "support/run_cli.h"

using Image = TargetImage;

inline constexpr std::uint8_t kUnsetByte = 0x30;  // what the loader puts where a file has no data

inline std::string Hex(std::uint32_t v, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, v);
    return text;
}

// One Intel HEX data record, written here independently of the program's own writer.
inline std::string DataRecord(std::uint32_t address, const std::vector<std::uint8_t>& bytes) {
    std::uint32_t sum =
        static_cast<std::uint32_t>(bytes.size()) + (address >> 8) + (address & 0xFF);
    std::string line =
        ":" + Hex(static_cast<std::uint32_t>(bytes.size()), 2) + Hex(address, 4) + "00";
    for (const std::uint8_t b : bytes) {
        line += Hex(b, 2);
        sum += b;
    }
    return line + Hex((0x100 - (sum & 0xFF)) & 0xFF, 2) + "\r\n";
}

// A small program: 16-byte records over the first 0x120 bytes and one near the top of flash.
struct HexFixture {
    std::string text;
    Image image;
};

inline HexFixture SmallProgram() {
    HexFixture f;
    f.image.fill(kUnsetByte);
    for (std::uint32_t address = 0; address < 0x120; address += 16) {
        std::vector<std::uint8_t> bytes;
        for (std::uint32_t i = 0; i < 16; ++i) {
            bytes.push_back(static_cast<std::uint8_t>((address + i) * 7 + 1));
        }
        std::copy(bytes.begin(), bytes.end(), f.image.begin() + address);
        f.text += DataRecord(address, bytes);
    }
    const std::vector<std::uint8_t> top{0xDE, 0xAD, 0xBE, 0xEF};
    std::copy(top.begin(), top.end(), f.image.begin() + 0x3FF0);
    f.text += DataRecord(0x3FF0, top);
    f.text += ":00000001FF\r\n";
    return f;
}

inline std::string Raw(const Image& image) {
    return {reinterpret_cast<const char*>(image.data()), image.size()};
}

inline std::string Dump(std::span<const std::uint8_t> block) {
    return FormatHexDump(block, 0, 64);
}

// A dump as the program prints it: CR LF becomes LF.
inline std::string Printed(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            out += text[i];
        }
    }
    return out;
}

// The 16-bit sum of an image, counted here.
inline std::uint32_t Sum16(const Image& image) {
    std::uint32_t sum = 0;
    for (const std::uint8_t b : image) {
        sum += b;
    }
    return sum & 0xFFFF;
}

// The line VERIFY prints after its result.
inline std::string ChecksumLine(const Image& chip, const Image& file) {
    return "checksum: chip " + Hex(Sum16(chip), 4) + ", file " + Hex(Sum16(file), 4) +
           (Sum16(chip) == Sum16(file) ? ", same\n" : ", differs\n");
}

inline std::span<const std::uint8_t> Block(const Image& image, std::size_t b) {
    return std::span<const std::uint8_t>(image).subspan(b * 64, 64);
}

// A message box as averlin-cli writes it for a user who reads no Japanese (the tests' locale):
// the message, then its English meaning.
inline std::string MessageLine(std::string_view caption, std::string_view text) {
    return std::string(caption) + ": " + std::string(text) + "\n  (" +
           std::string(messages::EnglishMeaning(text)) + ")\n";
}

// The locale in which the children run: not Japanese, unless a test says so.
inline const bool kEnglishLocale = setenv("LC_ALL", "C.UTF-8", 1) == 0;

// The end-of-file record.
inline const std::string kEndRecord = ":00000001FF\r\n";

// The image that the product's own loader makes of a file.
inline Image LoadWithProductLoader(const std::filesystem::path& file) {
    Image image{};
    bool ended = false;
    std::int32_t last = 0;
    HexRecordState records;
    RecordingHost host;
    EXPECT_EQ(LoadHexFile(file.filename().string(), file, {image, ended, last, records}, host), 0);
    EXPECT_THAT(host.messages, testing::IsEmpty());
    return image;
}

class CliTest : public testing::Test {
protected:
    CliTest() {
        fixture_ = SmallProgram();
        WriteWholeFile(hexFile(), fixture_.text);
    }
    std::string hexFile() const { return (dir_ / "program.hex").string(); }
    std::string path(std::string_view name) const { return (dir_ / name).string(); }
    // Runs averlin-cli on the board the binary runs on (board_under_test.h): with the firmware in
    // the loop, --sim gets --sim-firmware beside it.
    CliRun Run(std::vector<std::string> args) { return RunCli(OnBoardUnderTest(args), dir_); }
    CliRun RunOnTerminal(std::vector<std::string> args) {
        return RunCliOnTerminal(OnBoardUnderTest(args), dir_);
    }
    static std::vector<std::string> OnBoardUnderTest(std::vector<std::string> args) {
        const auto sim = std::find(args.begin(), args.end(), "--sim");
        if (Fx2BoardUnderTest() && sim != args.end()) {
            args.insert(sim + 1, "--sim-firmware");
        }
        return args;
    }

    TempDir dir_;
    HexFixture fixture_;
};

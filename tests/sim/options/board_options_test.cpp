#include "sim/options/board_options.h"

#include <gtest/gtest.h>
#include <CLI/CLI.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The options as a program reads them: `settings` and `given` after the parse, or the error.
struct Parsed {
    VirtualBoardSettings settings;
    bool given = false;
    std::string error;
};

Parsed Parse(std::vector<std::string> args) {
    Parsed parsed;
    CLI::App app;
    app.allow_extras();
    AddVirtualBoardOptions(app, parsed.settings, parsed.given);
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    try {
        app.parse(reversed);
    } catch (const CLI::ParseError& error) {
        parsed.error = error.what();
    }
    return parsed;
}

fs::path FlashFile(const char* name, std::size_t size) {
    const fs::path file = fs::temp_directory_path() / name;
    std::ofstream out(file, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) {
        out.put(static_cast<char>(i * 3));
    }
    return file;
}

TEST(BoardOptions, SetTheBoardAsParsedWithTheLastValueTaken) {
    const fs::path flash = FlashFile("averlin-board-options-flash.bin", kSimFlashBytes);
    const Parsed p = Parse({"--sim-id", "fe", "--sim-no-chip", "--sim-refuse-request", "7",
                            "--sim-unplug-at", "123456789", "--sim-flash", flash.string(),
                            "--sim-no-board", "--sim-id", "1234", "--sim-shortest-bit-ns", "2500"});
    fs::remove(flash);
    ASSERT_EQ(p.error, "");
    EXPECT_TRUE(p.given);
    EXPECT_EQ(p.settings.siliconId, 0x1234);
    EXPECT_FALSE(p.settings.chipInserted);
    EXPECT_FALSE(p.settings.boardPresent);
    EXPECT_EQ(p.settings.faults.refuseVendorRequest, 7u);
    EXPECT_EQ(p.settings.faults.unplugAtTransfer, 123456789u);
    EXPECT_EQ(p.settings.shortestBitNs, 2500u);
    ASSERT_EQ(p.settings.flash.size(), kSimFlashBytes);
    EXPECT_EQ(p.settings.flash[1], 3);
    EXPECT_EQ(p.settings.flash[kSimFlashBytes - 1], static_cast<std::uint8_t>(3 * 16383));

    const Parsed none = Parse({"--other"});
    EXPECT_FALSE(none.given);
    EXPECT_TRUE(none.settings.chipInserted);
    EXPECT_EQ(none.settings.siliconId, VirtualBoardSettings{}.siliconId);
    EXPECT_EQ(none.settings.shortestBitNs, 1000u);
    EXPECT_EQ(Parse({"--sim-shortest-bit-ns", "0"}).settings.shortestBitNs, 0u);
}

TEST(BoardOptions, RefuseAnUnusableValueWithWhatIsWrong) {
    const fs::path large = FlashFile("averlin-board-options-large.bin", kSimFlashBytes + 1);
    struct Case {
        std::vector<std::string> args;
        std::string error;
    };
    const Case cases[] = {
        {{"--sim-id", "G1"}, "--sim-id wants 1 to 4 hexadecimal digits, not 'G1'"},
        {{"--sim-id", "12345"}, "--sim-id wants 1 to 4 hexadecimal digits, not '12345'"},
        {{"--sim-id", ""}, "--sim-id wants 1 to 4 hexadecimal digits, not ''"},
        {{"--sim-refuse-request", "0"}, "--sim-refuse-request wants a count from 1, not '0'"},
        {{"--sim-unplug-at", "1234567890"},
         "--sim-unplug-at wants a count from 1, not '1234567890'"},
        {{"--sim-unplug-at", "-1"}, "--sim-unplug-at wants a count from 1, not '-1'"},
        {{"--sim-shortest-bit-ns", "1000001"},
         "--sim-shortest-bit-ns wants 0 to 1000000 nanoseconds, not '1000001'"},
        {{"--sim-shortest-bit-ns", "1us"},
         "--sim-shortest-bit-ns wants 0 to 1000000 nanoseconds, not '1us'"},
        {{"--sim-flash", "/nonexistent/flash"}, "cannot read the flash file '/nonexistent/flash'"},
        {{"--sim-flash", large.string()},
         "the flash file '" + large.string() + "' is larger than 16384 bytes"},
        // The first unusable option is the one reported.
        {{"--sim-id", "x", "--sim-refuse-request", "0"},
         "--sim-id wants 1 to 4 hexadecimal digits, not 'x'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        EXPECT_EQ(Parse(c.args).error, c.error);
    }
    fs::remove(large);
}

TEST(BoardOptions, ActOnlyWhenEveryEarlierArgumentWasUnderstood) {
    const Parsed p = Parse({"--unknown", "--sim-no-chip"});
    EXPECT_NE(p.error, "");
    EXPECT_FALSE(p.given);
    EXPECT_TRUE(p.settings.chipInserted);
}

}  // namespace

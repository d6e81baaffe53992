#include "ui/win32/win32_host.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

#include "platform/messages.h"
#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "test_text.h"
#include "ui/win32/win32_main_window.h"
#include "window_watch.h"

namespace {

// Shows the box on this thread while another one watches it and presses OK.
SeenMessageBox ShowAndPressOk(Win32Host& host, std::string_view text, std::string_view caption) {
    auto watcher = std::async(std::launch::async, [wideCaption = Utf16(caption)] {
        return PressOkOnMessageBox(wideCaption, GetCurrentProcessId());
    });
    host.ShowMessageBox(text, caption);
    return watcher.get();
}

TEST(Win32HostTest, AtStartUpTheBoxIsSystemModalWithNoOwnerAndShowsTheTextsAsGiven) {
    Win32Host host;
    const SeenMessageBox seen =
        ShowAndPressOk(host, messages::kBoardNotFound, messages::kAppCaption);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, Utf16(messages::kBoardNotFound));
    EXPECT_EQ(seen.owner, nullptr);
    EXPECT_TRUE(seen.topmost);
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(seen.icon);
}

TEST(Win32HostTest, OnceTheWindowExistsItOwnsTheBoxAndTakesNoInputMeanwhile) {
    const HWND owner = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                       0, 200, 100, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    Win32Host host;
    host.SetOwner(owner);
    const SeenMessageBox seen =
        ShowAndPressOk(host, messages::kNoFileSelected, messages::kAppCaption);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, Utf16(messages::kNoFileSelected));
    EXPECT_EQ(seen.owner, owner);
    EXPECT_FALSE(seen.ownerEnabled);
    EXPECT_TRUE(seen.topmost);
    EXPECT_EQ(seen.buttons, std::vector<std::wstring>{L"OK"});
    EXPECT_FALSE(seen.icon);
    EXPECT_NE(IsWindowEnabled(owner), FALSE);
    DestroyWindow(owner);
}

TEST(Win32HostTest, AWindowNotShownYetOwnsNoBox) {
    const HWND hidden = CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100,
                                        nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(hidden, nullptr);
    Win32Host host;
    host.SetOwner(hidden);
    const SeenMessageBox seen =
        ShowAndPressOk(host, messages::kBoardNotFound, messages::kAppCaption);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.owner, nullptr) << "a box of a hidden owner would have no taskbar button";
    EXPECT_TRUE(seen.topmost);
    DestroyWindow(hidden);
}

TEST(Win32HostTest, ALineEndInTheTextReachesTheBox) {
    Win32Host host;
    const SeenMessageBox seen =
        ShowAndPressOk(host, "開けない\r\nC:\\ä.hex", messages::kBoardCaption);
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(seen.text, L"\u958B\u3051\u306A\u3044\r\nC:\\\u00E4.hex");
}

// The real window and host on a board that refuses its first request (the operating mode): the
// board command's box, then the process ends with the failure status, in a process of its own.
TEST(Win32HostDeathTest, ARefusedRequestShowsItsBoxAndEndsTheProgramWithAFailure) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            VirtualBoardSettings settings;
            settings.faults.refuseVendorRequest = 1;
            VirtualBoard board(settings);
            SimChannel channel(board);
            Win32Host host;
            Win32MainWindow window(channel, host);
            if (!window.Create(GetModuleHandleW(nullptr))) {
                std::_Exit(40);
            }
            auto watcher = std::async(std::launch::async, [] {
                const SeenMessageBox seen =
                    PressOkOnMessageBox(Utf16(messages::kBoardCaption), GetCurrentProcessId());
                if (seen.text != Utf16(messages::kSetOperatingModeFailed)) {
                    std::_Exit(41);
                }
            });
            window.Load();
            std::_Exit(42);
        },
        ::testing::ExitedWithCode(kExitBoardFailure), "");
}

}  // namespace

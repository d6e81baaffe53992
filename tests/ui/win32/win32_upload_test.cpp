// A blank board's firmware upload in the Win32 window, as averlin.exe runs it: RunWin32Window on
// the Windows channel, whose WinUSB side is the stand-in of SetupAPI and WinUSB with a blank FX2,
// and the upload's statuses in the window. The window is shown and its status box painted with each
// status while the open blocks; a click made meanwhile runs once the start-up is done, and that
// start-up is the one of a board that was never blank. A failed upload shows its own message in the
// shown window, which owns the box, and ends the program.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "board/winusb/windows_board_channel.h"
#include "platform/host.h"
#include "platform/messages.h"
#include "sim/instant/virtual_board.h"
#include "support/fx2_ram_hex.h"
#include "test_text.h"
#include "ui/layout_table.h"
#include "ui/win32/run_win32_window.h"
#include "ui/win32/win32_main_window.h"
#include "ui/win32/win32_upload_status.h"
#include "ui/window_upload_status.h"
#include "window_watch.h"
#include "winusb_stand_in.h"

namespace {

using layout::ControlId;
using winusb_stand_in::Device;
using winusb_stand_in::TheBus;

HANDLE WINAPI NoEzusbDevice(LPCSTR, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
}

// The EZ-USB driver has no board here: every open goes on to WinUSB.
Win32DeviceCalls NoEzusbBoard() {
    Win32DeviceCalls calls = RealWin32DeviceCalls();
    calls.createFile = &NoEzusbDevice;
    return calls;
}

// What the two text boxes went through: every text set in either, in order, and the texts the
// status box painted (a repeat of the one before counts once; a paint of the empty box not at all).
class TextBoxWatch {
public:
    explicit TextBoxWatch(const Win32MainWindow& window) {
        current_ = this;
        for (const ControlId box : {ControlId::Text_Stat, ControlId::Text_BrdDat}) {
            const HWND control = window.Control(box);
            Watched& watched = box == ControlId::Text_Stat ? status_ : data_;
            watched.control = control;
            watched.own = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
                control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TextBoxWatch::Procedure)));
        }
    }
    ~TextBoxWatch() { current_ = nullptr; }
    TextBoxWatch(const TextBoxWatch&) = delete;
    TextBoxWatch& operator=(const TextBoxWatch&) = delete;

    std::vector<std::string> sets;
    std::vector<std::string> painted;

private:
    struct Watched {
        HWND control = nullptr;
        WNDPROC own = nullptr;
    };

    static LRESULT CALLBACK Procedure(HWND control, UINT message, WPARAM wParam, LPARAM lParam) {
        TextBoxWatch& self = *current_;
        const bool status = control == self.status_.control;
        if (message == WM_SETTEXT && lParam != 0) {
            self.sets.push_back((status ? "Stat " : "Data ") +
                                Utf8(reinterpret_cast<const wchar_t*>(lParam)));
        } else if (message == WM_PAINT && status) {
            const std::string text = Utf8(TextOf(control));
            if (!text.empty() && (self.painted.empty() || self.painted.back() != text)) {
                self.painted.push_back(text);
            }
        }
        return CallWindowProcW(status ? self.status_.own : self.data_.own, control, message, wParam,
                               lParam);
    }

    static inline TextBoxWatch* current_ = nullptr;
    Watched status_;
    Watched data_;
};

// One transfer as the stand-in saw it, in a line that a failed comparison prints.
std::string Line(const winusb_stand_in::Transfer& t) {
    char head[96];
    std::snprintf(head, sizeof head,
                  "%d %02X %02X %04X %04X %04X pipe %02X len %lu ok %d:", static_cast<int>(t.kind),
                  t.setup.bmRequestType, t.setup.bRequest, t.setup.wValue, t.setup.wIndex,
                  t.setup.wLength, t.pipeId, static_cast<unsigned long>(t.length),
                  static_cast<int>(t.result));
    std::string line = head;
    for (const auto* bytes : {&t.sent, &t.received}) {
        line += " ";
        for (const std::uint8_t b : *bytes) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", b);
            line += hex;
        }
    }
    return line;
}

std::vector<std::string> Lines(std::vector<winusb_stand_in::Transfer>::const_iterator from,
                               std::vector<winusb_stand_in::Transfer>::const_iterator to) {
    std::vector<std::string> lines;
    for (; from != to; ++from) {
        lines.push_back(Line(*from));
    }
    return lines;
}

// The board as its firmware makes it: the programmer board, `behind` it.
Device ProgrammerBoard(VirtualBoard& behind) {
    Device device;
    device.board = &behind;
    return device;
}

// averlin.exe's window on `channel`, the upload's statuses in it, its text boxes watched. A click
// on GET ID and the window's close are posted before the Load runs: the message loop dispatches
// them, in that order, once the start-up is done.
int RunWindowWithClickAndClose(WindowsBoardChannel& channel, std::unique_ptr<TextBoxWatch>& watch) {
    std::unique_ptr<Win32UploadStatus> uploadStatus;
    const int status = RunWin32Window(
        channel, GetModuleHandleW(nullptr), SW_SHOWNORMAL, {}, ShortWaits::kSkip,
        [&](Win32MainWindow& window, Host& host) {
            uploadStatus = std::make_unique<Win32UploadStatus>(window, host, SW_SHOWNORMAL);
            channel.WinUsb().SetUploadObserver(uploadStatus.get());
            watch = std::make_unique<TextBoxWatch>(window);
            const HWND button = window.Control(ControlId::Command_GetID);
            RECT area{};
            GetClientRect(button, &area);
            const LPARAM middle = MAKELPARAM(area.right / 2, area.bottom / 2);
            PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, middle);
            PostMessageW(button, WM_LBUTTONUP, 0, middle);
            PostMessageW(window.Handle(), WM_CLOSE, 0, 0);
        });
    channel.WinUsb().SetUploadObserver(nullptr);
    return status;
}

class Win32UploadTest : public testing::Test {
protected:
    Win32UploadTest() { winusb_stand_in::ResetBus(); }

    // A blank board on WinUSB that comes back as the programmer board (`board` behind it) after
    // `looks` looks for it; never with 0.
    void PlugInBlankBoard(int looks) {
        TheBus().devices.push_back(winusb_stand_in::BootRomDevice());
        channel.WinUsb().SetFirmware(&image);
        channel.WinUsb().SetPause([this, looks](int) {
            if (++pauses == looks) {
                TheBus().devices.push_back(ProgrammerBoard(board));
            }
        });
    }

    VirtualBoard board;
    const std::vector<Fx2RamSegment> image = {{0x0000, Fx2Pattern(700, 5)},
                                              {0xE000, Fx2Pattern(16, 6)}};
    int pauses = 0;
    WindowsBoardChannel channel{NoEzusbBoard(), winusb_stand_in::StandInCalls()};
};

TEST_F(Win32UploadTest, EachStatusIsPaintedAsItComesAndTheStartUpThenRunsAsOnABoardNeverBlank) {
    // The board that was never blank: no upload, the same click and close.
    std::vector<std::string> referenceSets;
    std::vector<std::string> referenceTransfers;
    {
        VirtualBoard referenceBoard;
        TheBus().devices.push_back(ProgrammerBoard(referenceBoard));
        WindowsBoardChannel referenceChannel{NoEzusbBoard(), winusb_stand_in::StandInCalls()};
        std::unique_ptr<TextBoxWatch> watch;
        ASSERT_EQ(RunWindowWithClickAndClose(referenceChannel, watch), 0);
        referenceSets = watch->sets;
        referenceTransfers = Lines(TheBus().transfers.begin(), TheBus().transfers.end());
        ASSERT_TRUE(TheBus().AllReturned());
        winusb_stand_in::ResetBus();
    }
    // The start-up itself sets no text; the click's GET ID sets the chip's ID last.
    ASSERT_FALSE(referenceSets.empty());
    EXPECT_EQ(referenceSets.back().rfind("Stat ID:", 0), 0u) << referenceSets.back();
    ASSERT_FALSE(referenceTransfers.empty());

    PlugInBlankBoard(2);
    std::unique_ptr<TextBoxWatch> watch;
    EXPECT_EQ(RunWindowWithClickAndClose(channel, watch), 0);

    // The window was on the screen with each status in its box, one after the other.
    const std::vector<std::string> upload = {std::string(kUploadLoadingStatus),
                                             std::string(kUploadWaitingStatus),
                                             std::string(kUploadDoneStatus)};
    // (Shown before the first status is set, the box may paint its text of the layout first.)
    auto painted = watch->painted.begin();
    if (painted != watch->painted.end() && *painted == layout::Control(ControlId::Text_Stat).text) {
        ++painted;
    }
    ASSERT_GE(watch->painted.end() - painted, 3);
    EXPECT_EQ(std::vector<std::string>(painted, painted + 3), upload);
    // Then the start-up and the click, as on the board that was never blank: the same texts, and
    // the same transfers once the image is in (every one before is a load request to the boot ROM).
    std::vector<std::string> expectedSets;
    for (const std::string& status : upload) {
        expectedSets.push_back("Stat " + status);
    }
    expectedSets.insert(expectedSets.end(), referenceSets.begin(), referenceSets.end());
    EXPECT_EQ(watch->sets, expectedSets);
    const auto& transfers = TheBus().transfers;
    ASSERT_GT(transfers.size(), referenceTransfers.size());
    const auto startUp = transfers.end() - static_cast<std::ptrdiff_t>(referenceTransfers.size());
    EXPECT_EQ(Lines(startUp, transfers.end()), referenceTransfers);
    for (auto t = transfers.begin(); t != startUp; ++t) {
        EXPECT_EQ(t->setup.bRequest, kFx2LoadRequest) << Line(*t);
    }
    EXPECT_TRUE(TheBus().AllReturned());
}

// The real host ends the process: the case runs in a process of its own, which a watcher thread
// reads while the box is open.
TEST_F(Win32UploadTest, ABoardThatNeverComesBackShowsItsMessageInTheShownWindowAndEnds) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            PlugInBlankBoard(0);
            std::promise<HWND> shown;
            auto watcher = std::async(std::launch::async, [window = shown.get_future().share()] {
                const HWND box =
                    WaitForMessageBox(Utf16(messages::kAppCaption), GetCurrentProcessId());
                const SeenMessageBox seen = Inspect(box);
                const std::wstring status = TextOf(GetDlgItem(
                    window.get(), Win32MainWindow::ControlCommandId(ControlId::Text_Stat)));
                PressOk(box);
                if (seen.text != WindowBoxText(messages::kBoardNotBack) ||
                    seen.owner != window.get() || IsWindowVisible(window.get()) == FALSE ||
                    status != Utf16(kUploadWaitingStatus)) {
                    std::fprintf(stderr, "box '%s' owned by %p (window %p), status '%s'\n",
                                 Utf8(seen.text).c_str(), static_cast<void*>(seen.owner),
                                 static_cast<void*>(window.get()), Utf8(status).c_str());
                    std::_Exit(41);
                }
            });
            std::unique_ptr<Win32UploadStatus> uploadStatus;
            RunWin32Window(channel, GetModuleHandleW(nullptr), SW_SHOWNORMAL, {}, ShortWaits::kSkip,
                           [&](Win32MainWindow& window, Host& host) {
                               uploadStatus =
                                   std::make_unique<Win32UploadStatus>(window, host, SW_SHOWNORMAL);
                               channel.WinUsb().SetUploadObserver(uploadStatus.get());
                               shown.set_value(window.Handle());
                           });
            std::_Exit(42);  // the start-up went on
        },
        ::testing::ExitedWithCode(kExitBoardFailure), "");
}

}  // namespace

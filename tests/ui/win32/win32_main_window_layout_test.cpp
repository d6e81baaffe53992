// The Win32 window after start-up on the virtual board: what each control is, where it sits,
// its font, the tab order and stacking, and the texts that start-up leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/layout_table.h"
#include "win32_rig.h"

namespace {

using layout::ControlId;
using layout::ControlKind;

RECT ClientRectOf(HWND control) {
    RECT r{};
    GetWindowRect(control, &r);
    MapWindowPoints(HWND_DESKTOP, GetParent(control), reinterpret_cast<POINT*>(&r), 2);
    return r;
}

std::wstring ClassOf(HWND control) {
    wchar_t name[32] = {};
    GetClassNameW(control, name, 32);
    return name;
}

LONG_PTR StyleOf(HWND control) {
    return GetWindowLongPtrW(control, GWL_STYLE);
}

// The window's client area as the screen shows it: the grey level of each pixel, row by row.
struct ClientPicture {
    int width = 0;
    int height = 0;
    std::vector<int> grey;
    // The grey levels of `area`, row by row.
    std::vector<int> Area(const RECT& area) const {
        std::vector<int> levels;
        for (int y = area.top; y < area.bottom; ++y) {
            for (int x = area.left; x < area.right; ++x) {
                levels.push_back(grey[static_cast<std::size_t>(y * width + x)]);
            }
        }
        return levels;
    }
    // Whether a pixel darker than mid-grey lies in row `y` between `left` and `right` (exclusive).
    bool InkInRow(int y, int left, int right) const {
        for (int x = left; x < right; ++x) {
            if (grey[static_cast<std::size_t>(y * width + x)] < 128) {
                return true;
            }
        }
        return false;
    }
};

// The client area as the screen shows it now, with whatever has not been drawn yet.
ClientPicture ReadClientArea(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    ClientPicture picture{client.right, client.bottom, {}};
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = picture.width;
    format.bmiHeader.biHeight = -picture.height;  // top row first
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    const HDC screen = GetDC(window);
    const HDC memory = CreateCompatibleDC(screen);
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, picture.width, picture.height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    for (int i = 0; i < picture.width * picture.height; ++i) {
        const std::uint32_t p = pixels[i];
        picture.grey.push_back(
            static_cast<int>(((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF)) / 3);
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return picture;
}

// The client area once every control has been drawn.
ClientPicture CaptureClientArea(HWND window) {
    RedrawWindow(window, nullptr, nullptr,
                 RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    return ReadClientArea(window);
}

bool IsDropDown(ControlKind kind) {
    return kind == ControlKind::ComboBox || kind == ControlKind::DriveList;
}

class Win32WindowLayoutTest : public testing::Test {
protected:
    void SetUp() override {
        WriteFile(folder.Path() + L"\\b.hex", ":00000001FF\r\n");
        WriteFile(folder.Path() + L"\\a.txt", "a");
        std::filesystem::create_directory(folder.Path() + L"\\sub");
        rig.Start();
        const HDC screen = GetDC(nullptr);
        dpi = GetDeviceCaps(screen, LOGPIXELSY);
        ReleaseDC(nullptr, screen);
    }

    WorkFolder folder;
    Win32Rig rig;
    int dpi = 96;
};

TEST_F(Win32WindowLayoutTest, TheWindowHasTheTablesCaptionAndClientSize) {
    const HWND window = rig.window.Handle();
    wchar_t caption[128] = {};
    GetWindowTextW(window, caption, 128);
    EXPECT_EQ(caption, Utf16(layout::Window().caption));
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, layout::TwipsToPixels(layout::Window().clientWidth, dpi));
    EXPECT_EQ(client.bottom, layout::TwipsToPixels(layout::Window().clientHeight, dpi));
    EXPECT_NE(IsWindowVisible(window), FALSE);
}

TEST_F(Win32WindowLayoutTest, EveryControlSitsWhereTheTableSays) {
    for (const layout::ControlLayout& row : layout::Controls()) {
        SCOPED_TRACE(row.name);
        const RECT r = ClientRectOf(rig.Control(row.id));
        const layout::PixelRect expected = layout::ToPixels(row.bounds, dpi);
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right - r.left, expected.width);
        // A drop-down's height is the one its font gives the closed box.
        if (!IsDropDown(row.kind)) {
            EXPECT_EQ(r.bottom - r.top, expected.height);
        }
    }
}

TEST_F(Win32WindowLayoutTest, SomeControlsInPixelsAsCountedByHandAt96Dpi) {
    if (dpi != 96) {
        GTEST_SKIP() << "the screen has " << dpi << " dots per inch";
    }
    struct Case {
        ControlId id;
        RECT expected;
    };
    for (const Case& c : {Case{ControlId::Text_BrdDat, {24, 24, 24 + 369, 24 + 113}},
                          Case{ControlId::Command_Exit, {408, 272, 408 + 65, 272 + 25}},
                          Case{ControlId::File1, {216, 152, 216 + 177, 152 + 150}},
                          Case{ControlId::Label_Version, {24, 312, 24 + 185, 312 + 17}}}) {
        SCOPED_TRACE(layout::Control(c.id).name);
        const RECT r = ClientRectOf(rig.Control(c.id));
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(Win32WindowLayoutTest, EachKindIsItsNativeControl) {
    for (const layout::ControlLayout& row : layout::Controls()) {
        SCOPED_TRACE(row.name);
        const HWND control = rig.Control(row.id);
        const LONG_PTR style = StyleOf(control);
        const bool centred = row.alignment == layout::TextAlignment::Center;
        switch (row.kind) {
            case ControlKind::Label:
                EXPECT_EQ(ClassOf(control), L"Static");
                EXPECT_EQ(style & SS_TYPEMASK, centred ? SS_CENTER : SS_LEFT);
                break;
            case ControlKind::TextBox:
                EXPECT_EQ(ClassOf(control), L"Edit");
                EXPECT_EQ(style & ES_MULTILINE, 0);
                EXPECT_EQ(style & (ES_CENTER | ES_RIGHT), centred ? ES_CENTER : ES_LEFT);
                break;
            case ControlKind::MultiLineTextBox:
                EXPECT_EQ(ClassOf(control), L"Edit");
                EXPECT_NE(style & ES_MULTILINE, 0);
                break;
            case ControlKind::ComboBox:
                EXPECT_EQ(ClassOf(control), L"ComboBox");
                EXPECT_EQ(style & 3, CBS_DROPDOWN);
                break;
            case ControlKind::PushButton:
                EXPECT_EQ(ClassOf(control), L"Button");
                EXPECT_EQ(style & BS_TYPEMASK, BS_PUSHBUTTON);
                break;
            case ControlKind::DriveList:
                EXPECT_EQ(ClassOf(control), L"ComboBox");
                EXPECT_EQ(style & 3, CBS_DROPDOWNLIST);
                break;
            case ControlKind::DirectoryList:
            case ControlKind::FileList:
                EXPECT_EQ(ClassOf(control), L"ListBox");
                EXPECT_NE(style & LBS_NOTIFY, 0);
                break;
        }
    }
}

TEST_F(Win32WindowLayoutTest, CaptionsAndInitialTextsAreTheTables) {
    for (const layout::ControlLayout& row : layout::Controls()) {
        if (row.kind == ControlKind::Label || row.kind == ControlKind::PushButton ||
            row.kind == ControlKind::TextBox) {
            EXPECT_EQ(rig.Text(row.id), row.text) << row.name;
        }
    }
    EXPECT_EQ(rig.Text(ControlId::Text_Stat), "--");
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "");
}

TEST_F(Win32WindowLayoutTest, FontsAreTheNamedJapaneseFaces) {
    for (const layout::ControlLayout& row : layout::Controls()) {
        if (!row.font) {
            continue;
        }
        SCOPED_TRACE(row.name);
        const auto font =
            reinterpret_cast<HFONT>(SendMessageW(rig.Control(row.id), WM_GETFONT, 0, 0));
        ASSERT_NE(font, nullptr);
        LOGFONTW seen{};
        ASSERT_NE(GetObjectW(font, sizeof(seen), &seen), 0);
        // The stage's wine prefix maps the Japanese faces to installed ones, so the first is taken.
        EXPECT_EQ(std::wstring(seen.lfFaceName), Utf16(row.font->faces[0]));
        EXPECT_EQ(seen.lfCharSet, 128);
        EXPECT_EQ(seen.lfWeight, row.font->bold ? FW_BOLD : FW_NORMAL);
        EXPECT_EQ(seen.lfItalic != 0, row.font->italic);
        EXPECT_EQ(seen.lfHeight, -std::lround(layout::PointSize(*row.font) * dpi / 72.0));
        EXPECT_EQ((seen.lfPitchAndFamily & 3) == FIXED_PITCH, row.font->fixedPitch);
    }
}

TEST_F(Win32WindowLayoutTest, TitleFontIs21PixelsAt96Dpi) {
    if (dpi != 96) {
        GTEST_SKIP() << "the screen has " << dpi << " dots per inch";
    }
    LOGFONTW seen{};
    GetObjectW(reinterpret_cast<HFONT>(
                   SendMessageW(rig.Control(ControlId::Label_Title), WM_GETFONT, 0, 0)),
               sizeof(seen), &seen);
    EXPECT_EQ(seen.lfHeight, -21);  // 15.75 pt
}

TEST_F(Win32WindowLayoutTest, TabWalksTheControlsInTheTablesOrder) {
    std::vector<ControlId> expected;
    for (ControlId id : layout::TabOrder()) {
        if (layout::Control(id).kind != ControlKind::Label) {
            expected.push_back(id);
        }
    }
    std::vector<ControlId> walked;
    HWND control = rig.Control(expected.front());
    for (std::size_t step = 0; step < expected.size(); ++step) {
        walked.push_back(static_cast<ControlId>(GetDlgCtrlID(control) -
                                                Win32MainWindow::ControlCommandId(ControlId{})));
        control = GetNextDlgTabItem(rig.window.Handle(), control, FALSE);
    }
    EXPECT_EQ(walked, expected);
    EXPECT_EQ(control, rig.Control(expected.front())) << "Tab wraps round to the first";
    EXPECT_EQ(GetFocus(), rig.Control(expected.front())) << "the first has the focus at start";
}

// Tab pressed on each control in turn, through the program's own message loop, walks the tab
// order and wraps round; the data box included, whose multi-line edit control would otherwise
// hand Tab to its parent as to a dialog.
TEST_F(Win32WindowLayoutTest, TheTabKeyWalksEveryControlInTheTablesOrder) {
    std::vector<std::string_view> expected;
    for (ControlId id : layout::TabOrder()) {
        if (layout::Control(id).kind != ControlKind::Label) {
            expected.push_back(layout::Control(id).name);
        }
    }
    expected.push_back(expected.front());
    std::vector<std::string_view> walked;
    for (std::size_t step = 0; step < expected.size(); ++step) {
        const std::optional<ControlId> focused = rig.Focused();
        ASSERT_TRUE(focused.has_value()) << "no control has the focus after " << step << " Tabs";
        walked.push_back(layout::Control(*focused).name);
        rig.PressKey(VK_TAB);
    }
    EXPECT_EQ(walked, expected);
}

// A window of another program taking the foreground and giving it back (Alt+Tab, a box that
// closes) leaves the focus on the control that had it, not on the window.
TEST_F(Win32WindowLayoutTest, TheFocusComesBackToItsControlWhenTheWindowIsActivatedAgain) {
    const HWND dataBox = rig.Control(ControlId::Text_BrdDat);
    SetFocus(dataBox);
    ASSERT_EQ(GetFocus(), dataBox);
    const HWND other =
        CreateWindowExW(0, L"Static", L"another window", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                        nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(other);
    ASSERT_NE(GetActiveWindow(), rig.window.Handle());
    SetActiveWindow(rig.window.Handle());
    DestroyWindow(other);
    ASSERT_EQ(GetActiveWindow(), rig.window.Handle());
    EXPECT_EQ(GetFocus(), dataBox);
}

// Esc in the data box leaves the window open (the multi-line edit control would turn it into a
// close of its parent, that is, of the program), and Enter there still starts a new line.
TEST_F(Win32WindowLayoutTest, EscInTheDataBoxKeepsTheWindowAndEnterStartsALine) {
    const HWND dataBox = rig.Control(ControlId::Text_BrdDat);
    SetFocus(dataBox);
    rig.PressKey(VK_ESCAPE);
    ASSERT_NE(rig.window.Handle(), nullptr) << "Esc closed the window";
    EXPECT_EQ(rig.channel.Closes(), 0u);
    EXPECT_EQ(GetFocus(), dataBox);
    rig.PressKey(VK_RETURN);
    EXPECT_EQ(rig.Text(ControlId::Text_BrdDat), "\r\n");
    EXPECT_TRUE(rig.host.messages.empty());
}

TEST_F(Win32WindowLayoutTest, LabelsLieBeneathEveryOtherControl) {
    bool labelSeen = false;
    for (HWND child = GetWindow(rig.window.Handle(), GW_CHILD); child != nullptr;
         child = GetWindow(child, GW_HWNDNEXT)) {
        const bool label = ClassOf(child) == L"Static";
        EXPECT_FALSE(labelSeen && !label) << "a control beneath a label";
        labelSeen = labelSeen || label;
        EXPECT_NE(StyleOf(child) & WS_CLIPSIBLINGS, 0);
    }
    EXPECT_TRUE(labelSeen);
    // Top-aligned captions: no static control centres its text vertically.
    for (ControlId id : {ControlId::Label_Stat, ControlId::Label_BlkNum, ControlId::Label_Title,
                         ControlId::Label_Version}) {
        EXPECT_EQ(StyleOf(rig.Control(id)) & SS_CENTERIMAGE, 0);
    }
}

// Each label's caption is drawn whole in the strip of the label that no other control covers,
// with a clear row above and below it: the title above the data box, STATUS and BLK NUM. above
// their boxes, the date at the bottom.
TEST_F(Win32WindowLayoutTest, EveryCaptionIsDrawnWholeAboveTheControlsThatOverlapItsLabel) {
    const ClientPicture picture = CaptureClientArea(rig.window.Handle());
    int labels = 0;
    for (const layout::ControlLayout& row : layout::Controls()) {
        if (row.kind != ControlKind::Label) {
            continue;
        }
        SCOPED_TRACE(row.name);
        ++labels;
        RECT strip = ClientRectOf(rig.Control(row.id));
        for (const layout::ControlLayout& other : layout::Controls()) {
            const RECT covering = ClientRectOf(rig.Control(other.id));
            RECT shared{};
            if (other.kind != ControlKind::Label && IntersectRect(&shared, &strip, &covering)) {
                strip.bottom = covering.top;
            }
        }
        ASSERT_LE(strip.right, picture.width);
        ASSERT_LE(strip.bottom, picture.height);
        int first = -1;
        int last = -1;
        for (int y = strip.top; y < strip.bottom; ++y) {
            if (picture.InkInRow(y, strip.left, strip.right)) {
                first = first < 0 ? y : first;
                last = y;
            }
        }
        ASSERT_GE(first, 0) << "no caption drawn";
        EXPECT_GT(first, strip.top) << "cut at the top";
        EXPECT_LT(last, strip.bottom - 1) << "runs into the control beneath";
    }
    EXPECT_EQ(labels, 4);
}

// A repaint puts the new text on the screen at once, while the handler still holds the thread,
// just as it shows once the window has been drawn anew.
TEST_F(Win32WindowLayoutTest, ARepaintedTextIsOnTheScreenBeforeTheHandlerGoesOn) {
    const struct {
        TextBox box;
        ControlId control;
        const char* text;
    } cases[] = {
        {TextBox::Text_Stat, ControlId::Text_Stat, "ID:0A"},
        {TextBox::Text_BrdDat, ControlId::Text_BrdDat, "0000 00 01 02 03 04 05 06 07-08 09 0A"},
    };
    const HWND window = rig.window.Handle();
    for (const auto& c : cases) {
        SCOPED_TRACE(layout::Control(c.control).name);
        const RECT area = ClientRectOf(rig.Control(c.control));
        const std::vector<int> before = CaptureClientArea(window).Area(area);
        rig.window.SetText(c.box, c.text);
        ASSERT_EQ(ReadClientArea(window).Area(area), before) << "shown before its repaint";
        rig.window.Repaint(c.box);
        const std::vector<int> repainted = ReadClientArea(window).Area(area);
        EXPECT_NE(repainted, before);
        EXPECT_EQ(repainted, CaptureClientArea(window).Area(area)) << "drawn only in part";
    }
}

TEST_F(Win32WindowLayoutTest, StartUpFillsTheBlockNumberBoxWith256Entries) {
    const std::vector<std::wstring> entries = rig.Entries(ControlId::Combo_BlkNum);
    ASSERT_EQ(entries.size(), 256u);
    const wchar_t* digits = L"0123456789ABCDEF";
    for (std::size_t n = 0; n < entries.size(); ++n) {
        EXPECT_EQ(entries[n], (std::wstring{digits[n / 16], digits[n % 16]}));
    }
    EXPECT_EQ(rig.Text(ControlId::Combo_BlkNum), "00");
}

TEST_F(Win32WindowLayoutTest, TheListsStartOnTheCurrentDirectory) {
    const std::wstring& path = folder.Path();
    const std::wstring drive = path.substr(0, 3);
    std::wstring driveEntry = L"[-";
    driveEntry.push_back(static_cast<wchar_t>(std::towlower(drive[0])));
    driveEntry.append(L"-]");
    EXPECT_EQ(rig.Selected(ControlId::Drive1), driveEntry);
    EXPECT_EQ(rig.Selected(ControlId::Dir1), path.substr(path.rfind(L'\\') + 1));
    const std::vector<std::wstring> folders = rig.Entries(ControlId::Dir1);
    ASSERT_FALSE(folders.empty());
    EXPECT_EQ(folders.front(), drive);
    EXPECT_EQ(folders.back().substr(folders.back().find_first_not_of(L' ')), L"sub");
    EXPECT_EQ(rig.Entries(ControlId::File1), (std::vector<std::wstring>{L"a.txt", L"b.hex"}));
    EXPECT_EQ(rig.window.FileListPath(), Utf8(path));
}

}  // namespace

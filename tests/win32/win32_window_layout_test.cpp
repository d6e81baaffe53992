// The Win32 window after start-up on the virtual board: what each control is, where it sits,
// its font, the tab order and stacking, and the texts that start-up leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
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

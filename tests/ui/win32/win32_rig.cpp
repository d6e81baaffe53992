#include "win32_rig.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "ui/win32/run_win32_window.h"

namespace {

std::wstring TextOf(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsComboBox(HWND control) {
    wchar_t className[32] = {};
    GetClassNameW(control, className, 32);
    return std::wstring(className) == L"ComboBox";
}

std::wstring EntryText(HWND control, WPARAM index) {
    const bool combo = IsComboBox(control);
    const LRESULT length = SendMessageW(control, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(control, combo ? CB_GETLBTEXT : LB_GETTEXT, index,
                 reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

std::wstring WithoutIndent(const std::wstring& text) {
    return text.substr(std::min(text.find_first_not_of(L' '), text.size()));
}

int IndexOf(const std::vector<std::wstring>& entries, const std::wstring& text) {
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (WithoutIndent(entries[i]) == text) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

Win32Rig::Win32Rig(const VirtualBoardSettings& settings)
    : board(settings), channel(board), window(channel, host) {}

void Win32Rig::Start() {
    ASSERT_TRUE(window.Create(GetModuleHandleW(nullptr)));
    window.Load();
    window.Show(SW_SHOWNORMAL);
}

std::string Win32Rig::Text(layout::ControlId id) const {
    return Utf8(TextOf(Control(id)));
}

std::vector<std::wstring> Win32Rig::Entries(layout::ControlId id) const {
    const HWND control = Control(id);
    const LRESULT count =
        SendMessageW(control, IsComboBox(control) ? CB_GETCOUNT : LB_GETCOUNT, 0, 0);
    std::vector<std::wstring> entries;
    for (LRESULT i = 0; i < count; ++i) {
        entries.push_back(EntryText(control, static_cast<WPARAM>(i)));
    }
    return entries;
}

std::wstring Win32Rig::Selected(layout::ControlId id) const {
    const HWND control = Control(id);
    const LRESULT index =
        SendMessageW(control, IsComboBox(control) ? CB_GETCURSEL : LB_GETCURSEL, 0, 0);
    return index < 0 ? std::wstring()
                     : WithoutIndent(EntryText(control, static_cast<WPARAM>(index)));
}

void Win32Rig::Click(layout::ControlId button) {
    SendMessageW(Control(button), BM_CLICK, 0, 0);
}

void Win32Rig::ClickEntry(layout::ControlId list, const std::wstring& text, bool twice) {
    const HWND control = Control(list);
    const int index = IndexOf(Entries(list), text);
    ASSERT_GE(index, 0) << Utf8(text) << " is not listed";
    SendMessageW(control, LB_SETTOPINDEX, static_cast<WPARAM>(index), 0);
    RECT item{};
    ASSERT_NE(SendMessageW(control, LB_GETITEMRECT, static_cast<WPARAM>(index),
                           reinterpret_cast<LPARAM>(&item)),
              LB_ERR);
    const LPARAM point = MAKELPARAM((item.left + item.right) / 2, (item.top + item.bottom) / 2);
    SendMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, point);
    SendMessageW(control, WM_LBUTTONUP, 0, point);
    if (twice) {
        SendMessageW(control, WM_LBUTTONDBLCLK, MK_LBUTTON, point);
        SendMessageW(control, WM_LBUTTONUP, 0, point);
    }
}

void Win32Rig::ChooseDrive(const std::wstring& root) {
    const HWND control = Control(layout::ControlId::Drive1);
    // Drive1 lists a drive as "[-c-]".
    std::wstring entry = L"[-";
    entry.push_back(static_cast<wchar_t>(std::towlower(root.at(0))));
    entry.append(L"-]");
    const int index = IndexOf(Entries(layout::ControlId::Drive1), entry);
    ASSERT_GE(index, 0) << Utf8(root) << " is not listed";
    // The selection the user makes in the open list, and the notification it sends.
    SendMessageW(control, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    SendMessageW(GetParent(control), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(control));
}

void Win32Rig::TypeBlockNumber(const std::wstring& text) {
    SetWindowTextW(Control(layout::ControlId::Combo_BlkNum), text.c_str());
}

void Win32Rig::PressKey(WPARAM key) {
    const HWND focus = GetFocus();
    ASSERT_NE(focus, nullptr);
    const auto scanCode =
        static_cast<LPARAM>(MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
    const LPARAM down = 1 | (scanCode << 16);
    const LPARAM up = down | (LPARAM{1} << 30) | (LPARAM{1} << 31);
    PostMessageW(focus, WM_KEYDOWN, key, down);
    PostMessageW(focus, WM_KEYUP, key, up);
    MSG message{};
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE) != FALSE) {
        DispatchWindowMessage(window.Handle(), message);
    }
}

std::optional<layout::ControlId> Win32Rig::Focused() const {
    for (HWND focus = GetFocus(); focus != nullptr; focus = GetParent(focus)) {
        for (const layout::ControlLayout& row : layout::Controls()) {
            if (Control(row.id) == focus) {
                return row.id;
            }
        }
    }
    return std::nullopt;
}

WorkFolder::WorkFolder() {
    previous_ = std::filesystem::current_path().wstring();
    static int created = 0;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() /
        (L"averlin-win32-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
         std::to_wstring(++created));
    std::filesystem::create_directories(folder);
    path_ = folder.wstring();
    while (path_.size() > 3 && path_.back() == L'\\') {
        path_.pop_back();
    }
    std::filesystem::current_path(folder);
}

WorkFolder::~WorkFolder() {
    std::error_code error;
    std::filesystem::current_path(previous_, error);
    std::filesystem::remove_all(path_, error);
}

void WriteFile(const std::wstring& path, std::string_view bytes) {
    std::ofstream file(std::filesystem::path(path), std::ios::binary);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ExampleHex() {
    std::ifstream file(std::filesystem::path(AVERLIN_SOURCE_DIR) / "examples" / "pattern.hex",
                       std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

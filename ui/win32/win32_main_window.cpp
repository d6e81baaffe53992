#include "ui/win32/win32_main_window.h"

#include <cmath>
#include <cstddef>
#include <filesystem>
#include <optional>

#include "ui/command_table.h"
#include "ui/win32/control_behaviour.h"
#include "ui/win32/folder_lists.h"
#include "ui/win32/wide_text.h"

namespace {

using layout::ControlId;
using layout::ControlKind;

constexpr wchar_t kWindowClass[] = L"AverlinMainWindow";
constexpr DWORD kWindowStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr int kFirstCommandId = 1000;
// A drop-down's window height includes its open list: this many rows of its closed height.
constexpr int kDropDownRows = 10;
// Dir1 indents each folder by its depth, as the classic directory list does.
constexpr std::size_t kIndentPerLevel = 2;
constexpr double kPointsPerInch = 72.0;
// File1 lists every file, whatever its attributes, and no directory.
constexpr WPARAM kEveryFile = DDL_READWRITE | DDL_READONLY | DDL_HIDDEN | DDL_SYSTEM | DDL_ARCHIVE;

std::wstring ListText(HWND list, UINT lengthMessage, UINT textMessage, WPARAM index) {
    const LRESULT length = SendMessageW(list, lengthMessage, index, 0);
    if (length < 0) {
        return {};
    }
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied =
        SendMessageW(list, textMessage, index, reinterpret_cast<LPARAM>(text.data()));
    text.resize(copied < 0 ? 0 : static_cast<std::size_t>(copied));
    return text;
}

int CALLBACK NoteFaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceInstalled(HDC screen, const std::wstring& face) {
    LOGFONTW query{};
    query.lfCharSet = DEFAULT_CHARSET;
    face.copy(query.lfFaceName, LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(screen, &query, NoteFaceFound, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

// The first of the font's faces that is installed; the named one when none is.
std::wstring ChooseFace(HDC screen, const layout::FontSpec& wanted) {
    for (std::string_view face : wanted.faces) {
        const std::wstring wide = WideFromUtf8(face);
        if (FaceInstalled(screen, wide)) {
            return wide;
        }
    }
    return WideFromUtf8(wanted.faces[0]);
}

HFONT CreateLayoutFont(HDC screen, const layout::FontSpec& wanted, double dotsPerInch) {
    LOGFONTW font{};
    font.lfHeight =
        -static_cast<LONG>(std::lround(layout::PointSize(wanted) * dotsPerInch / kPointsPerInch));
    font.lfWeight = wanted.bold ? FW_BOLD : FW_NORMAL;
    font.lfItalic = wanted.italic ? TRUE : FALSE;
    font.lfCharSet = wanted.charset;
    font.lfOutPrecision = OUT_DEFAULT_PRECIS;
    font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    font.lfQuality = DEFAULT_QUALITY;
    font.lfPitchAndFamily =
        static_cast<BYTE>(wanted.fixedPitch ? FIXED_PITCH | FF_MODERN : VARIABLE_PITCH | FF_SWISS);
    ChooseFace(screen, wanted).copy(font.lfFaceName, LF_FACESIZE - 1);
    return CreateFontIndirectW(&font);
}

struct ControlClass {
    const wchar_t* className;
    DWORD style;
    DWORD extendedStyle;
    bool dropDown;
};

ControlClass ClassOf(const layout::ControlLayout& row) {
    const bool centred = row.alignment == layout::TextAlignment::Center;
    switch (row.kind) {
        case ControlKind::Label:
            // A static control draws its text from the top, so a caption stays readable above
            // the box that overlaps it.
            return {L"STATIC", static_cast<DWORD>(SS_NOPREFIX | (centred ? SS_CENTER : SS_LEFT)), 0,
                    false};
        case ControlKind::TextBox:
            return {
                L"EDIT",
                static_cast<DWORD>(WS_TABSTOP | ES_AUTOHSCROLL | (centred ? ES_CENTER : ES_LEFT)),
                WS_EX_CLIENTEDGE, false};
        case ControlKind::MultiLineTextBox:
            return {L"EDIT",
                    static_cast<DWORD>(WS_TABSTOP | ES_MULTILINE | ES_AUTOVSCROLL | ES_WANTRETURN),
                    WS_EX_CLIENTEDGE, false};
        case ControlKind::ComboBox:
            return {L"COMBOBOX",
                    static_cast<DWORD>(WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL |
                                       CBS_HASSTRINGS),
                    0, true};
        case ControlKind::PushButton:
            return {L"BUTTON", static_cast<DWORD>(WS_TABSTOP | BS_PUSHBUTTON), 0, false};
        case ControlKind::DriveList:
            return {L"COMBOBOX",
                    static_cast<DWORD>(WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_HASSTRINGS),
                    0, true};
        case ControlKind::DirectoryList:
            return {L"LISTBOX",
                    static_cast<DWORD>(WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_HASSTRINGS |
                                       LBS_NOINTEGRALHEIGHT),
                    WS_EX_CLIENTEDGE, false};
        case ControlKind::FileList:
            return {L"LISTBOX",
                    static_cast<DWORD>(WS_TABSTOP | WS_VSCROLL | LBS_NOTIFY | LBS_SORT |
                                       LBS_HASSTRINGS | LBS_NOINTEGRALHEIGHT),
                    WS_EX_CLIENTEDGE, false};
    }
    return {L"STATIC", 0, 0, false};
}

// Stacking from the top: the controls in tab order, then the labels, which lie beneath every
// other control. Windows' tab order follows this stacking.
std::array<ControlId, layout::kControlCount> StackingOrder() {
    std::array<ControlId, layout::kControlCount> order{};
    std::size_t next = 0;
    for (const bool labels : {false, true}) {
        for (ControlId id : layout::TabOrder()) {
            if ((layout::Control(id).kind == ControlKind::Label) == labels) {
                order[next++] = id;
            }
        }
    }
    return order;
}

std::optional<ControlId> ControlOfCommand(int commandId) {
    const int index = commandId - kFirstCommandId;
    if (index < 0 || index >= static_cast<int>(layout::kControlCount)) {
        return std::nullopt;
    }
    return static_cast<ControlId>(index);
}

}  // namespace

Win32MainWindow::Win32MainWindow(DriverChannel& channel, Host& host)
    : navigator_(folderReader_, host), mainWindow_(channel, host, *this, *this) {}

Win32MainWindow::~Win32MainWindow() {
    if (window_ != nullptr) {
        destroyingQuietly_ = true;
        DestroyWindow(window_);
    }
    for (HFONT font : fonts_) {
        if (font != nullptr) {
            DeleteObject(font);
        }
    }
    if (defaultFont_ != nullptr) {
        DeleteObject(defaultFont_);
    }
}

int Win32MainWindow::ControlCommandId(ControlId id) {
    return kFirstCommandId + static_cast<int>(id);
}

bool Win32MainWindow::Create(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    if (GetClassInfoExW(instance, kWindowClass, &windowClass) == FALSE) {
        windowClass = WNDCLASSEXW{};
        windowClass.cbSize = sizeof(windowClass);
        windowClass.lpfnWndProc = &Win32MainWindow::WindowProcedure;
        windowClass.hInstance = instance;
        windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        windowClass.hbrBackground = GetSysColorBrush(COLOR_BTNFACE);
        windowClass.lpszClassName = kWindowClass;
        if (RegisterClassExW(&windowClass) == 0) {
            return false;
        }
    }

    const HDC screen = GetDC(nullptr);
    const double dotsPerInch = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);

    const layout::WindowLayout& windowLayout = layout::Window();
    RECT frame{0, 0, layout::TwipsToPixels(windowLayout.clientWidth, dotsPerInch),
               layout::TwipsToPixels(windowLayout.clientHeight, dotsPerInch)};
    AdjustWindowRectEx(&frame, kWindowStyle, FALSE, 0);
    const std::wstring caption = WideFromUtf8(windowLayout.caption);
    // The system places the window; WM_NCCREATE ties it to this object.
    if (CreateWindowExW(0, kWindowClass, caption.c_str(), kWindowStyle, CW_USEDEFAULT,
                        CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top, nullptr,
                        nullptr, instance, this) == nullptr) {
        return false;
    }
    CreateFonts(dotsPerInch);
    CreateControls(instance, dotsPerInch);
    ShowStartFolder();
    return true;
}

void Win32MainWindow::CreateFonts(double dotsPerInch) {
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof(metrics);
    if (SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0) != FALSE) {
        defaultFont_ = CreateFontIndirectW(&metrics.lfMessageFont);
    }
    const HDC screen = GetDC(nullptr);
    for (const layout::ControlLayout& row : layout::Controls()) {
        if (row.font) {
            fonts_[static_cast<std::size_t>(row.id)] =
                CreateLayoutFont(screen, *row.font, dotsPerInch);
        }
    }
    ReleaseDC(nullptr, screen);
}

void Win32MainWindow::CreateControls(HINSTANCE instance, double dotsPerInch) {
    HWND above = nullptr;
    for (ControlId id : StackingOrder()) {
        const layout::ControlLayout& row = layout::Control(id);
        const ControlClass kind = ClassOf(row);
        const layout::PixelRect r = layout::ToPixels(row.bounds, dotsPerInch);
        const int height = kind.dropDown ? r.height * (1 + kDropDownRows) : r.height;
        const std::wstring text = WideFromUtf8(row.text);
        const HWND control = CreateWindowExW(
            kind.extendedStyle, kind.className, text.c_str(),
            WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | kind.style, r.left, r.top, r.width, height,
            window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlCommandId(id))), instance,
            nullptr);
        if (row.kind == ControlKind::MultiLineTextBox) {
            LeaveTabAndEscToDialogKeys(control);
        } else if (row.kind == ControlKind::Label && row.font) {
            DrawCaptionFromEmBox(control);
        }
        const HFONT font = fonts_[static_cast<std::size_t>(id)];
        SendMessageW(control, WM_SETFONT,
                     reinterpret_cast<WPARAM>(font != nullptr ? font : defaultFont_), FALSE);
        // Each control goes right beneath the one before it.
        SetWindowPos(control, above == nullptr ? HWND_TOP : above, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        above = control;
        controls_[static_cast<std::size_t>(id)] = control;
    }
}

void Win32MainWindow::ShowStartFolder() {
    const HWND driveList = Control(ControlId::Drive1);
    SendMessageW(driveList, CB_DIR, DDL_DRIVES | DDL_EXCLUSIVE, reinterpret_cast<LPARAM>(L"*"));
    const LRESULT count = SendMessageW(driveList, CB_GETCOUNT, 0, 0);
    std::vector<std::string> drives;
    for (LRESULT i = 0; i < count; ++i) {
        drives.push_back(Utf8FromWide(DriveRootOfEntry(
            ListText(driveList, CB_GETLBTEXTLEN, CB_GETLBTEXT, static_cast<WPARAM>(i)))));
    }
    std::error_code error;
    navigator_.Start(std::move(drives),
                     Utf8FromWide(std::filesystem::current_path(error).wstring()));
    DrawFolderLists();
    DrawCurrentFolder();
}

void Win32MainWindow::Load() {
    mainWindow_.Load();
}

void Win32MainWindow::Show(int showCommand) {
    ShowWindow(window_, showCommand);
    UpdateWindow(window_);
    SetFocus(Control(layout::TabOrder().front()));
}

void Win32MainWindow::PaintPending() {
    MSG message{};
    while (PeekMessageW(&message, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE) != FALSE) {
        DispatchMessageW(&message);
    }
}

LRESULT CALLBACK Win32MainWindow::WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                                  LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* self = static_cast<Win32MainWindow*>(
            reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<Win32MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self == nullptr) {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    return self->HandleMessage(message, wParam, lParam);
}

LRESULT Win32MainWindow::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(LOWORD(wParam), HIWORD(wParam));
            return 0;
        case WM_ACTIVATE:
            // Left to itself, an activation puts the focus on the window, where no key reaches a
            // control (Alt+Tab away and back, or a box of another program closing).
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                focusWhileInactive_ = focus != nullptr && IsChild(window_, focus) ? focus : nullptr;
            } else if (HIWORD(wParam) == 0 && focusWhileInactive_ != nullptr &&
                       IsChild(window_, focusWhileInactive_)) {
                SetFocus(focusWhileInactive_);
                return 0;
            }
            return DefWindowProcW(window_, message, wParam, lParam);
        case WM_DESTROY:
            if (!destroyingQuietly_) {
                // The user closed the window: its Unload, once; the program ends with it.
                if (!unloaded_) {
                    unloaded_ = true;
                    mainWindow_.Unload();
                }
                PostQuitMessage(0);
            }
            return 0;
        case WM_NCDESTROY: {
            const HWND window = window_;
            SetWindowLongPtrW(window, GWLP_USERDATA, 0);
            window_ = nullptr;
            controls_ = {};
            return DefWindowProcW(window, message, wParam, lParam);
        }
        default:
            return DefWindowProcW(window_, message, wParam, lParam);
    }
}

void Win32MainWindow::OnCommand(int commandId, int notification) {
    // Enter, which the dialog keys turn into IDOK, opens the selected entry of Dir1.
    if (commandId == IDOK) {
        if (GetFocus() == Control(ControlId::Dir1)) {
            OpenDirectoryEntry();
        }
        return;
    }
    const std::optional<ControlId> id = ControlOfCommand(commandId);
    if (!id) {
        return;
    }
    switch (layout::Control(*id).kind) {
        case ControlKind::PushButton:
            if (notification == BN_CLICKED) {
                if (const CommandRow* command = CommandOfControl(*id)) {
                    (mainWindow_.*command->handler)();
                }
            }
            break;
        case ControlKind::FileList:
            // A file counts as clicked when the user selects it, by mouse or by keyboard.
            if (notification == LBN_SELCHANGE &&
                SendMessageW(Control(*id), LB_GETCURSEL, 0, 0) != LB_ERR) {
                if (const CommandRow* command = CommandOfControl(*id)) {
                    (mainWindow_.*command->handler)();
                }
            }
            break;
        case ControlKind::DriveList:
            if (notification == CBN_SELCHANGE) {
                DriveChanged();
            }
            break;
        case ControlKind::DirectoryList:
            if (notification == LBN_DBLCLK) {
                OpenDirectoryEntry();
            }
            break;
        default:
            break;
    }
}

void Win32MainWindow::DriveChanged() {
    const LRESULT index = SendMessageW(Control(ControlId::Drive1), CB_GETCURSEL, 0, 0);
    if (index >= 0 && navigator_.ChooseDrive(static_cast<std::size_t>(index))) {
        DrawFolderLists();
    }
    DrawCurrentFolder();
}

void Win32MainWindow::OpenDirectoryEntry() {
    const LRESULT index = SendMessageW(Control(ControlId::Dir1), LB_GETCURSEL, 0, 0);
    if (index >= 0 && navigator_.OpenDirectory(static_cast<std::size_t>(index))) {
        DrawFolderLists();
    }
    DrawCurrentFolder();
}

void Win32MainWindow::DrawFolderLists() {
    const HWND directoryList = Control(ControlId::Dir1);
    SendMessageW(directoryList, WM_SETREDRAW, FALSE, 0);
    SendMessageW(directoryList, LB_RESETCONTENT, 0, 0);
    for (const DirectoryRow& row : navigator_.Directories()) {
        std::wstring entry(row.level * kIndentPerLevel, L' ');
        entry.append(WideFromUtf8(row.name));
        SendMessageW(directoryList, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
    }
    SendMessageW(directoryList, WM_SETREDRAW, TRUE, 0);
    InvalidateRect(directoryList, nullptr, TRUE);

    // File1 follows Dir1: the list box's own directory listing of every file there.
    const HWND fileList = Control(ControlId::File1);
    SendMessageW(fileList, LB_RESETCONTENT, 0, 0);
    if (!navigator_.CurrentFolder().empty()) {
        const std::wstring pattern = WideFromUtf8(ChildPath(navigator_.CurrentFolder(), "*"));
        SendMessageW(fileList, LB_DIR, kEveryFile, reinterpret_cast<LPARAM>(pattern.c_str()));
    }
}

void Win32MainWindow::DrawCurrentFolder() {
    const std::optional<std::size_t> drive = navigator_.CurrentDrive();
    SendMessageW(Control(ControlId::Drive1), CB_SETCURSEL,
                 drive ? static_cast<WPARAM>(*drive) : static_cast<WPARAM>(-1), 0);
    if (!navigator_.Directories().empty()) {
        SendMessageW(Control(ControlId::Dir1), LB_SETCURSEL,
                     static_cast<WPARAM>(navigator_.CurrentRow()), 0);
    }
}

void Win32MainWindow::AddBlockNumberEntry(std::string_view entry) {
    const std::wstring wide = WideFromUtf8(entry);
    SendMessageW(Control(ControlId::Combo_BlkNum), CB_ADDSTRING, 0,
                 reinterpret_cast<LPARAM>(wide.c_str()));
}

void Win32MainWindow::SetBlockNumberText(std::string_view text) {
    SetWindowTextW(Control(ControlId::Combo_BlkNum), WideFromUtf8(text).c_str());
}

std::string_view Win32MainWindow::GetBlockNumberText(std::span<char> buffer) {
    return CopyAsUtf8(WindowText(Control(ControlId::Combo_BlkNum)), buffer);
}

std::string Win32MainWindow::SelectedFileName() {
    const HWND fileList = Control(ControlId::File1);
    const LRESULT index = SendMessageW(fileList, LB_GETCURSEL, 0, 0);
    if (index == LB_ERR) {
        return {};
    }
    return Utf8FromWide(ListText(fileList, LB_GETTEXTLEN, LB_GETTEXT, static_cast<WPARAM>(index)));
}

std::string Win32MainWindow::FileListPath() {
    return navigator_.CurrentFolder();
}

HWND Win32MainWindow::TextBoxWindow(TextBox box) const {
    return Control(box == TextBox::Text_Stat ? ControlId::Text_Stat : ControlId::Text_BrdDat);
}

void Win32MainWindow::SetText(TextBox box, std::string_view text) {
    SetWindowTextW(TextBoxWindow(box), WideFromUtf8(text).c_str());
}

std::string_view Win32MainWindow::GetText(TextBox box, std::span<char> buffer) {
    return CopyAsUtf8(WindowText(TextBoxWindow(box)), buffer);
}

void Win32MainWindow::Repaint(TextBox box) {
    RedrawWindow(TextBoxWindow(box), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
}

#include "window_watch.h"

namespace {

constexpr int kPolls = 600;
constexpr DWORD kPollMilliseconds = 25;
constexpr UINT kReplyMilliseconds = 5000;
constexpr wchar_t kMessageBoxClass[] = L"#32770";
// The static control that holds a message box's text.
constexpr int kMessageBoxTextId = 0xFFFF;

struct Search {
    const wchar_t* className;
    const std::wstring* caption;
    DWORD processId;
    HWND found;
};

BOOL CALLBACK Match(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    wchar_t className[64] = {};
    GetClassNameW(window, className, 64);
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    if (IsWindowVisible(window) &&
        (search.className == nullptr || std::wstring(className) == search.className) &&
        (search.processId == 0 || processId == search.processId) &&
        TextOf(window) == *search.caption) {
        search.found = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK NoteBoxPart(HWND part, LPARAM context) {
    auto& seen = *reinterpret_cast<SeenMessageBox*>(context);
    wchar_t className[64] = {};
    GetClassNameW(part, className, 64);
    if (IsWindowVisible(part) != FALSE) {
        const std::wstring kind = className;
        if (kind == L"Button") {
            seen.buttons.push_back(TextOf(part));
        } else if (kind == L"Static" &&
                   (GetWindowLongPtrW(part, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
            // The box's icon control stays in place without an icon when none is asked for.
            DWORD_PTR icon = 0;
            SendMessageTimeoutW(part, STM_GETICON, 0, 0, SMTO_ABORTIFHUNG, kReplyMilliseconds,
                                &icon);
            seen.icon = seen.icon || icon != 0;
        }
    }
    return TRUE;
}

}  // namespace

HWND FindShownWindow(const wchar_t* className, const std::wstring& caption, DWORD processId) {
    Search search{className, &caption, processId, nullptr};
    EnumWindows(Match, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND WaitForWindow(const wchar_t* className, const std::wstring& caption, DWORD processId) {
    for (int poll = 0; poll < kPolls; ++poll) {
        if (const HWND found = FindShownWindow(className, caption, processId)) {
            return found;
        }
        Sleep(kPollMilliseconds);
    }
    return nullptr;
}

std::wstring TextOf(HWND window) {
    wchar_t text[2048] = {};
    DWORD_PTR copied = 0;
    if (SendMessageTimeoutW(window, WM_GETTEXT, 2048, reinterpret_cast<LPARAM>(text),
                            SMTO_ABORTIFHUNG, kReplyMilliseconds, &copied) == 0) {
        return {};
    }
    return std::wstring(text, copied);
}

HWND WaitForMessageBox(const std::wstring& caption, DWORD processId) {
    return WaitForWindow(kMessageBoxClass, caption, processId);
}

SeenMessageBox Inspect(HWND box) {
    SeenMessageBox seen;
    seen.found = box != nullptr;
    if (box != nullptr) {
        seen.text = TextOf(GetDlgItem(box, kMessageBoxTextId));
        seen.owner = GetWindow(box, GW_OWNER);
        seen.ownerEnabled = seen.owner != nullptr && IsWindowEnabled(seen.owner) != FALSE;
        seen.topmost = (GetWindowLongPtrW(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
        EnumChildWindows(box, NoteBoxPart, reinterpret_cast<LPARAM>(&seen));
    }
    return seen;
}

void PressOk(HWND box) {
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(box, IDOK)));
}

SeenMessageBox PressOkOnMessageBox(const std::wstring& caption, DWORD processId) {
    const HWND box = WaitForMessageBox(caption, processId);
    const SeenMessageBox seen = Inspect(box);
    if (box != nullptr) {
        PressOk(box);
    }
    return seen;
}

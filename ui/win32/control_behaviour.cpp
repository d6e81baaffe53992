#include "ui/win32/control_behaviour.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace {

WNDPROC OwnProcedure(HWND control) {
    return reinterpret_cast<WNDPROC>(GetWindowLongPtrW(control, GWLP_USERDATA));
}

void ReplaceProcedure(HWND control, WNDPROC procedure) {
    SetWindowLongPtrW(control, GWLP_USERDATA, GetWindowLongPtrW(control, GWLP_WNDPROC));
    SetWindowLongPtrW(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure));
}

LRESULT CALLBACK EditBoxProcedure(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = CallWindowProcW(OwnProcedure(box), box, message, wParam, lParam);
    if (message == WM_GETDLGCODE && lParam != 0) {
        const MSG& key = *reinterpret_cast<const MSG*>(lParam);
        if (key.message == WM_KEYDOWN && (key.wParam == VK_TAB || key.wParam == VK_ESCAPE)) {
            result &= ~static_cast<LRESULT>(DLGC_WANTALLKEYS | DLGC_WANTTAB);
        }
    }
    return result;
}

// How far the line of the font selected into `dc` reaches above its em box, in pixels: the
// cell's ascent less the typographic ascent; 0 where the face gives none.
int AscentAboveEmBox(HDC dc) {
    TEXTMETRICW cell{};
    const UINT size = GetOutlineTextMetricsW(dc, 0, nullptr);
    if (GetTextMetricsW(dc, &cell) == FALSE || size < sizeof(OUTLINETEXTMETRICW)) {
        return 0;
    }
    std::vector<std::byte> buffer(size);
    auto* outline = reinterpret_cast<OUTLINETEXTMETRICW*>(buffer.data());
    if (GetOutlineTextMetricsW(dc, size, outline) == 0) {
        return 0;
    }
    return std::max(0, static_cast<int>(cell.tmAscent) - outline->otmAscent);
}

void DrawCaption(HWND label, HDC dc) {
    RECT area{};
    GetClientRect(label, &area);
    // The parent chooses the colours, as for every static control.
    const auto brush = reinterpret_cast<HBRUSH>(SendMessageW(GetParent(label), WM_CTLCOLORSTATIC,
                                                             reinterpret_cast<WPARAM>(dc),
                                                             reinterpret_cast<LPARAM>(label)));
    FillRect(dc, &area, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0)));
    area.top -= AscentAboveEmBox(dc);
    const bool centred = (GetWindowLongPtrW(label, GWL_STYLE) & SS_TYPEMASK) == SS_CENTER;
    std::wstring text = WindowText(label);
    SetBkMode(dc, TRANSPARENT);
    DrawTextW(dc, text.data(), static_cast<int>(text.size()), &area,
              DT_NOPREFIX | DT_WORDBREAK | (centred ? DT_CENTER : DT_LEFT));
    SelectObject(dc, previous);
}

LRESULT CALLBACK LabelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT paint{};
            DrawCaption(label, BeginPaint(label, &paint));
            EndPaint(label, &paint);
            return 0;
        }
        case WM_PRINTCLIENT:
            DrawCaption(label, reinterpret_cast<HDC>(wParam));
            return 0;
        default:
            return CallWindowProcW(OwnProcedure(label), label, message, wParam, lParam);
    }
}

}  // namespace

std::wstring WindowText(HWND window) {
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

void LeaveTabAndEscToDialogKeys(HWND editBox) {
    ReplaceProcedure(editBox, &EditBoxProcedure);
}

void DrawCaptionFromEmBox(HWND label) {
    ReplaceProcedure(label, &LabelProcedure);
}

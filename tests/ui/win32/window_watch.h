#pragma once

// Finding and reading windows from outside: another thread of the test, or another process.

#include <windows.h>

#include <string>
#include <vector>

// The visible top-level window of that class (null: any) and caption that belongs to
// `processId` (0: any process), as things stand; null when there is none.
HWND FindShownWindow(const wchar_t* className, const std::wstring& caption, DWORD processId);

// The visible top-level window of that class (null: any) and caption that belongs to
// `processId` (0: any process), waited for a bounded number of polls; null when none came.
HWND WaitForWindow(const wchar_t* className, const std::wstring& caption, DWORD processId);

// A window's text through WM_GETTEXT, which Windows carries across processes.
std::wstring TextOf(HWND window);

// A message box as it shows itself while open.
struct SeenMessageBox {
    bool found = false;
    std::wstring text;
    HWND owner = nullptr;
    bool ownerEnabled = false;
    bool topmost = false;               // system-modal
    std::vector<std::wstring> buttons;  // the texts of its visible buttons
    bool icon = false;                  // a visible icon
};

// Waits for the message box with this caption, see WaitForWindow.
HWND WaitForMessageBox(const std::wstring& caption, DWORD processId);
SeenMessageBox Inspect(HWND box);
// Presses the box's OK button; returns at once.
void PressOk(HWND box);

// WaitForMessageBox, Inspect and PressOk in one.
SeenMessageBox PressOkOnMessageBox(const std::wstring& caption, DWORD processId);

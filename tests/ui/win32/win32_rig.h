#pragma once

// The Win32 window on the virtual board, as a test drives it: a recording host and the real
// controls, reached by window messages only (clicks, list selections, typed text) and read back
// through their own texts.

#include <windows.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/instant/sim_channel.h"
#include "sim/instant/virtual_board.h"
#include "support/recording_host.h"
#include "test_text.h"
#include "ui/layout_table.h"
#include "ui/win32/win32_main_window.h"

struct Win32Rig {
    explicit Win32Rig(const VirtualBoardSettings& settings = {});

    // Creates the window, runs its Load and shows it, as the program starts.
    void Start();

    HWND Control(layout::ControlId id) const { return window.Control(id); }
    // The control's own text (GetWindowTextW), as UTF-8.
    std::string Text(layout::ControlId id) const;
    // The texts of a list's or a combo box's entries, in order.
    std::vector<std::wstring> Entries(layout::ControlId id) const;
    // The text of the selected entry of a list or combo box; empty when none is selected.
    std::wstring Selected(layout::ControlId id) const;

    // A click on a button.
    void Click(layout::ControlId button);
    // A mouse click (or double click) on the list entry with that text, leading spaces aside.
    void ClickEntry(layout::ControlId list, const std::wstring& text, bool twice = false);
    // Picks the entry of Drive1 for that drive ("C:\"), as the user does in its drop-down.
    void ChooseDrive(const std::wstring& root);
    // Replaces the text of Combo_BlkNum, as typed.
    void TypeBlockNumber(const std::wstring& text);
    // A press and release of `key` on the control with the focus, dispatched as the program's
    // message loop does.
    void PressKey(WPARAM key);
    // The control of the table that has the focus (the combo box for its edit field); nothing
    // when none has.
    std::optional<layout::ControlId> Focused() const;

    VirtualBoard board;
    SimChannel channel;
    RecordingHost host;
    Win32MainWindow window;
};

// A fresh folder for one test that the process works in meanwhile; gone with the object.
class WorkFolder {
public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Its path, as Dir1 shows paths ("C:\...\name", no trailing backslash).
    const std::wstring& Path() const { return path_; }

private:
    std::wstring previous_;
    std::wstring path_;
};

// Writes `bytes` to a new file.
void WriteFile(const std::wstring& path, std::string_view bytes);
// The example image of the source tree.
std::string ExampleHex();

#pragma once

#include <windows.h>

#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/driver_channel.h"
#include "issp/text_panel.h"
#include "platform/host.h"
#include "ui/folder_navigator.h"
#include "ui/layout_table.h"
#include "ui/main_window.h"
#include "ui/win32/folder_lists.h"
#include "ui/window_view.h"

// The main window with native Win32 controls: renders the layout table, forwards the controls'
// events to MainWindow and draws the drive, directory and file lists that the folder navigator
// holds. Everything runs on the thread that created it.
class Win32MainWindow : public WindowView, public TextPanel {
public:
    // The lists start on the drive and folder of the process's current directory.
    Win32MainWindow(DriverChannel& channel, Host& host);
    ~Win32MainWindow() override;
    Win32MainWindow(const Win32MainWindow&) = delete;
    Win32MainWindow& operator=(const Win32MainWindow&) = delete;

    // Creates the window, hidden, with every control of the layout table. False when Windows
    // refuses to create it.
    bool Create(HINSTANCE instance);
    // The window's Load: the start-up sequence, run before the window is shown.
    void Load();
    // Shows the window and gives the focus to the first control of the tab order.
    void Show(int showCommand);
    // Paints whatever of the window waits to be painted, now, while the thread is busy elsewhere
    // (a firmware upload in the Load). Only paint messages are dispatched: a click or a key waits
    // in the queue for the message loop, so no command runs before the Load has ended.
    void PaintPending();

    // Null once the window has been destroyed.
    HWND Handle() const { return window_; }
    HWND Control(layout::ControlId id) const { return controls_[static_cast<std::size_t>(id)]; }
    // The control's id in WM_COMMAND.
    static int ControlCommandId(layout::ControlId id);
    const MainWindow& Window() const { return mainWindow_; }

    void AddBlockNumberEntry(std::string_view entry) override;
    void SetBlockNumberText(std::string_view text) override;
    std::string_view GetBlockNumberText(std::span<char> buffer) override;
    std::string SelectedFileName() override;
    std::string FileListPath() override;

    void SetText(TextBox box, std::string_view text) override;
    std::string_view GetText(TextBox box, std::span<char> buffer) override;
    void Repaint(TextBox box) override;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam,
                                            LPARAM lParam);
    LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateFonts(double dotsPerInch);
    void CreateControls(HINSTANCE instance, double dotsPerInch);
    void OnCommand(int commandId, int notification);
    // Fills Drive1 and shows the start folder.
    void ShowStartFolder();
    // Change of Drive1.
    void DriveChanged();
    // An entry of Dir1 was opened (double click, or Enter while Dir1 has the focus).
    void OpenDirectoryEntry();
    // Fills Dir1 and File1 with the navigator's lists.
    void DrawFolderLists();
    // Selects the navigator's drive in Drive1 and its current folder in Dir1.
    void DrawCurrentFolder();
    HWND TextBoxWindow(TextBox box) const;

    HWND window_ = nullptr;
    std::array<HWND, layout::kControlCount> controls_{};
    HFONT defaultFont_ = nullptr;
    std::array<HFONT, layout::kControlCount> fonts_{};

    FindFileFolderReader folderReader_;
    FolderNavigator navigator_;

    MainWindow mainWindow_;
    bool unloaded_ = false;
    // Set while the object itself destroys the window: that is no Unload of the window.
    bool destroyingQuietly_ = false;
    // The control that had the focus when the window was last deactivated: it gets it back when
    // the window is activated again, as in a dialog.
    HWND focusWhileInactive_ = nullptr;
};

#pragma once

#include <windows.h>

#include <array>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "board/driver_channel.h"
#include "issp/text_panel.h"
#include "platform/host.h"
#include "ui/layout_table.h"
#include "ui/main_window.h"
#include "ui/window_view.h"

// The main window with native Win32 controls: renders the layout table, forwards the controls'
// events to MainWindow and runs the drive, directory and file lists itself. Everything runs on
// the thread that created it.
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
    // Change of Drive1: Dir1 moves to the drive's last folder (its root the first time).
    void DriveChanged();
    // An entry of Dir1 was opened (double click, or Enter while Dir1 has the focus).
    void OpenDirectoryEntry();
    // Makes `folder` Dir1's path and File1's path. False, with the lists as they were, when it
    // cannot be read; `report` then shows a message naming it.
    bool ShowFolder(const std::wstring& folder, bool report);
    void ReportUnreadable(const std::wstring& path);
    HWND TextBoxWindow(TextBox box) const;

    Host& host_;
    HWND window_ = nullptr;
    std::array<HWND, layout::kControlCount> controls_{};
    HFONT defaultFont_ = nullptr;
    std::array<HFONT, layout::kControlCount> fonts_{};

    std::vector<std::wstring> drives_;  // Drive1's entries as roots ("C:\")
    int driveIndex_ = -1;
    std::map<std::wstring, std::wstring> lastFolderOfDrive_;
    std::wstring folder_;                       // Dir1's and File1's path
    std::vector<std::wstring> directoryPaths_;  // the folder of each entry of Dir1

    MainWindow mainWindow_;
    bool unloaded_ = false;
    // Set while the object itself destroys the window: that is no Unload of the window.
    bool destroyingQuietly_ = false;
};
